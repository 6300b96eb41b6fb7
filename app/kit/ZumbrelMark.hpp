#pragma once

#include <QtWidgets/QWidget>

namespace zumbrel {

// The product mark at any size: the white mark glyph on a violet square with rounded corners,
// casting a soft violet shadow. Everything but the shadow scales with `size`.
class ZumbrelMark final : public QWidget {
public:
    explicit ZumbrelMark(qreal size, QWidget* parent = nullptr);

    qreal side() const { return size_; }
    qreal cornerRadius() const { return size_ * 0.25; }
    qreal glyphWidth() const { return size_ * 0.65; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

}  // namespace zumbrel
