#pragma once

#include <QtWidgets/QAbstractButton>

namespace zumbrel {

// A button that draws nothing of its own: its look is the label view it holds, and all of that
// view is the area to press. Space presses it once it has the keyboard focus.
class PlainButton final : public QAbstractButton {
public:
    // Takes over `label`, which lets the mouse through to the button.
    explicit PlainButton(QWidget* label, QWidget* parent = nullptr);

    QWidget* label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* label_;
};

}  // namespace zumbrel
