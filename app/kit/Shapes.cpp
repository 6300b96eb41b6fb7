/*
 * Builds outlines as painter paths in the caller's coordinates and leaves filling or stroking to
 * the caller. The two drawn figures are written in design units that Grid shifts and scales into
 * the rectangle, while Capsule works from the rectangle directly.
 */
#include "app/kit/Shapes.hpp"

#include <algorithm>

namespace zumbrel {
namespace {

// Maps design points into a rectangle, one x and one y unit each.
struct Grid {
    QRectF rect;
    qreal ux;
    qreal uy;
    QPointF operator()(qreal x, qreal y) const { return {rect.left() + x * ux, rect.top() + y * uy}; }
};

}  // namespace

QPainterPath Spark(const QRectF& rect) {
    // In a 48 × 36 rectangle a unit is 1.5, so the star fills 36 × 36 and 12 points stay empty on
    // the right.
    const qreal u = std::min(rect.width(), rect.height()) / 24;
    const Grid p{rect, u, u};
    QPainterPath path;
    path.moveTo(p(12, 1.5));
    // Four curves run clockwise from the top tip, each starting where the last ended.
    path.cubicTo(p(12.6, 6.4), p(14.6, 9.8), p(22.5, 12));
    path.cubicTo(p(14.6, 14.2), p(12.6, 17.6), p(12, 22.5));
    path.cubicTo(p(11.4, 17.6), p(9.4, 14.2), p(1.5, 12));
    path.cubicTo(p(9.4, 9.8), p(11.4, 6.4), p(12, 1.5));
    path.closeSubpath();
    return path;
}

QPainterPath AntigravityArch(const QRectF& rect) {
    const Grid p{rect, rect.width() / 90, rect.height() / 86};
    QPainterPath path;
    path.moveTo(p(78.699, 80.695));
    path.cubicTo(p(83.366, 84.195), p(90.366, 81.862), p(83.949, 75.445));
    path.cubicTo(p(64.699, 56.778), p(68.782, 5.445), p(44.866, 5.445));
    path.cubicTo(p(20.949, 5.445), p(25.032, 56.778), p(5.782, 75.445));
    // This control point lies left of the grid; the outline is not clipped.
    path.cubicTo(p(-1.217, 82.445), p(6.366, 84.195), p(11.032, 80.695));
    path.cubicTo(p(29.116, 68.445), p(27.949, 46.862), p(44.866, 46.862));
    path.cubicTo(p(61.782, 46.862), p(60.616, 68.445), p(78.699, 80.695));
    path.closeSubpath();
    return path;
}

QPainterPath Capsule(const QRectF& rect) {
    QPainterPath path;
    // A 32 × 18 rectangle gets a radius of 9.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace zumbrel
