#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

namespace zumbrel {

// Drawn outlines, each defined on a design grid and mapped into the rectangle it is given, anchored
// at the rectangle's top-left corner (not centred).

// A four-pointed star on a 24 × 24 grid, one unit = the shorter side / 24: it keeps its
// proportions, and the spare width or height stays empty on the right or bottom.
QPainterPath Spark(const QRectF& rect);

// Antigravity's mark, an arch standing on two feet, on a 90 × 86 grid scaled separately in x and
// y: it stretches with the rectangle.
QPainterPath AntigravityArch(const QRectF& rect);

// A rectangle with fully rounded ends (the radius is half the shorter side).
QPainterPath Capsule(const QRectF& rect);

}  // namespace zumbrel
