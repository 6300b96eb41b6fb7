#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// A button that draws nothing of its own: its look is the label view it holds, and all of that
// view is the area to press. Space presses it once it has the keyboard focus.
//
// The label keeps its own colours: a view on a button's ground would otherwise draw its text in
// the button-text colour. The button is as large as the label asks for, within the label's
// minimum and maximum size (a fixed-size label gives a button of that size).
class PlainButton : public QAbstractButton {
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

// A button that is `title` alone, shown literally in `font` and the tone's colour, under a
// pointing hand; named by its title for assistive technology.
PlainButton* textButton(const QString& title, const QFont& font, std::function<QColor(ColorScheme)> tone);

}  // namespace zumbrel
