/*
 * A single padlock path, scaled to the rectangle it is given, serves both a menu icon and a badge
 * widget. The icon is painted once into a pixmap in a fixed colour. The badge looks its colours up
 * from the scheme at each paint and layers ground, border and padlock in that order.
 */
#include "app/kit/Lock.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QPainterPathStroker>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

QPainterPath LockGlyph(const QRectF& rect) {
    const qreal u = std::min(rect.width(), rect.height()) / 24;
    const auto at = [&](qreal x, qreal y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };

    QPainterPath body;
    body.addRoundedRect(QRectF(at(4.5, 10), QSizeF(15 * u, 11.5 * u)), 4 * u, 4 * u);

    // The shackle: up the left side, over the top in a half circle, down the right side.
    QPainterPath shackle(at(7.5, 10.5));
    shackle.lineTo(at(7.5, 8));
    // The arc's box centres on (12, 8) with radius 4.5, so it starts at the left line's end, (7.5,
    // 8), and the negative sweep runs clockwise over the top to (16.5, 8).
    shackle.arcTo(QRectF(at(7.5, 3.5), QSizeF(9 * u, 9 * u)), 180, -180);
    shackle.lineTo(at(16.5, 10.5));
    QPainterPathStroker stroker;
    stroker.setWidth(2.4 * u);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    // United into one outline, since overlapping subpaths would cancel out under the default
    // odd-even fill.
    return body.united(stroker.createStroke(shackle));
}

QIcon LockIcon(const QColor& colour, qreal scale) {
    QPixmap pixmap(QSize(16, 16) * scale);
    // With the ratio set, painting stays in 16-unit coordinates: at scale 2 the pixmap has 32
    // pixels a side.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(LockGlyph(QRectF(1, 1, 14, 14)));
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Given explicitly, or Qt would derive a greyed pixmap for disabled items.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

LockBadge::LockBadge(qreal size, QWidget* parent) : QWidget(parent), size_(std::max<qreal>(size, 0)) {
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Limited to some accounts"));
}

QRectF LockBadge::glyphFrame() const {
    const qreal side = 0.62 * size_;
    return QRectF((size_ - side) / 2, (size_ - side) / 2, side, side);
}

QSize LockBadge::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void LockBadge::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, size_, size_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::lockGround(scheme));
    painter.drawEllipse(disc);
    // A one-point border inside the edge.
    QColor border = Theme::primary(scheme);
    border.setAlphaF(border.alphaF() * 0.1f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    // A pen straddles its path, so the half-unit inset keeps the stroke inside the disc.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::tertiary(scheme));
    painter.drawPath(LockGlyph(glyphFrame()));
}

}  // namespace zumbrel
