/*
 * Paints a push-pin from two paths, a closed head and a single stem line, both laid out in grid
 * units that `paintPinGlyph` scales to the frame. The widget only passes its rectangle and stored
 * look to that function.
 */
#include "app/kit/PinGlyph.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace zumbrel {
namespace {

// The outline mirrors around x = 12, where the stem runs; closing the path draws the left side
// from (10, 8) up to (9, 2.5).
QPainterPath PinHead(const QRectF& frame, qreal u) {
    const auto p = [&](qreal x, qreal y) { return QPointF(frame.left() + x * u, frame.top() + y * u); };
    QPainterPath path;
    path.moveTo(p(9, 2.5));
    for (const auto& [x, y] : {std::pair{15.0, 2.5}, {14.0, 8.0}, {17.2, 11.2}, {17.2, 13.0}, {6.8, 13.0},
                               {6.8, 11.2}, {10.0, 8.0}})
        path.lineTo(p(x, y));
    path.closeSubpath();
    return path;
}

QPainterPath PinStem(const QRectF& frame, qreal u) {
    QPainterPath path;
    path.moveTo(frame.left() + 12 * u, frame.top() + 13 * u);
    path.lineTo(frame.left() + 12 * u, frame.top() + 21.5 * u);
    return path;
}

}  // namespace

void paintPinGlyph(QPainter& painter, const QRectF& frame, bool filled, const QColor& colour) {
    // A 48 by 36 frame gives 1.5 pixels per unit, so the stem runs from (18, 19.5) to (18, 32.25)
    // inside it.
    const qreal u = std::min(frame.width(), frame.height()) / 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        painter.setPen(QPen(colour, 1.8 * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(PinHead(frame, u));
    // The stem is stroked in both looks, because a bare line has no area to fill.
    painter.setPen(QPen(colour, (filled ? 2.2 : 2.0) * u, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(PinStem(frame, u));
    painter.restore();
}

PinGlyph::PinGlyph(bool filled, QColor colour, QWidget* parent) : QWidget(parent), filled_(filled), colour_(colour) {}

void PinGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPinGlyph(painter, QRectF(rect()), filled_, colour_);
}

}  // namespace zumbrel
