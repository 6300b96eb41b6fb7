#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;

namespace zumbrel {

// Draws the push-pin that marks the pinned account, on a 24-unit grid of the shorter side of
// `frame`, anchored at its top-left: the head solid when `filled`, outlined when not.
void paintPinGlyph(QPainter& painter, const QRectF& frame, bool filled, const QColor& colour);

// The push-pin, filling the widget's rectangle; the caller sizes it.
class PinGlyph final : public QWidget {
public:
    PinGlyph(bool filled, QColor colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool filled_;
    QColor colour_;
};

}  // namespace zumbrel
