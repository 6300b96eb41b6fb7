#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace zumbrel {

// The label of an "add" tile: a plus and the title in deep violet, the full width, inside a
// dashed rounded outline that takes a faint violet ground while the pointer is over it. Put in a
// `PlainButton`, it lets the mouse through and follows the pointer over the button that holds it.
class DashedAddLabel final : public QWidget {
public:
    explicit DashedAddLabel(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool hovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);
    void watchParent();

    QString title_;
    bool hovering_ = false;
    QWidget* watched_ = nullptr;
};

}  // namespace zumbrel
