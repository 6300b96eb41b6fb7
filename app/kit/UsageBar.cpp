/*
 * Draws a share of a limit from a fraction and an opacity that reveal_ hands to setDrawn. setUsed
 * stores the raw share and renames the bar at once, while the fill moves only as reveal_ calls
 * back. setColors goes around reveal_ and just repaints. Painting reads the drawn values and not
 * used_.
 */
#include "app/kit/UsageBar.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
// reveal_ is the last member, so the drawn values already hold their defaults if it calls back
// while being built.
UsageBar::UsageBar(double used, QColor color, qreal height, std::optional<QColor> trackColor, QWidget* parent)
    : QWidget(parent), used_(used), color_(color), height_(std::isfinite(height) ? std::max<qreal>(height, 0) : 0),
      trackColor_(trackColor),
      reveal_(new RevealedFraction(this, shownFraction(used),
                                   [this](double fraction, double opacity) { setDrawn(fraction, opacity); })) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A height of 4.5 makes the widget 5 pixels high, while painting keeps to 4.5.
    setFixedHeight(static_cast<int>(std::ceil(height_)));
    setAccessibleName(accessibleLabel(used_));
}

void UsageBar::setUsed(double used) {
    used_ = used;
    setAccessibleName(accessibleLabel(used_));
    reveal_->setValue(shownFraction(used_));
}

void UsageBar::setColors(QColor color, std::optional<QColor> trackColor) {
    color_ = color;
    trackColor_ = trackColor;
    update();
}

void UsageBar::setDrawn(double fraction, qreal opacity) {
    drawnFraction_ = shownFraction(fraction);
    drawnOpacity_ = std::isfinite(opacity) ? std::clamp<qreal>(opacity, 0, 1) : 1;
    update();
}

double UsageBar::shownFraction(double used) { return std::isfinite(used) ? std::clamp(used, 0.0, 1.0) : 0.0; }

QString UsageBar::accessibleLabel(double used) {
    const double rounded = std::isfinite(used) ? std::round(used * 100) : 0.0;
    // What a whole number can hold: a share too large for it is named at its limit.
    constexpr double limit = 9.2e18;
    // A huge finite share can overflow to infinity when multiplied by 100; copysign keeps its
    // sign, and the clamp keeps the cast within range. A share of 0.125 gives 12.5 and is named as
    // 13.
    const auto number = static_cast<long long>(std::clamp(std::isfinite(rounded) ? rounded : std::copysign(limit, rounded),
                                                          -limit, limit));
    return QStringLiteral("%1 percent used").arg(number);
}

QSize UsageBar::sizeHint() const { return {0, height()}; }
QSize UsageBar::minimumSizeHint() const { return {0, height()}; }

void UsageBar::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(drawnOpacity_);

    const QRectF bar(0, 0, width(), height_);
    painter.setBrush(trackColor_.value_or(Theme::withOpacity(color_, scheme == ColorScheme::dark ? 0.18 : 0.15)));
    painter.drawPath(Capsule(bar));

    const qreal fill = bar.width() * drawnFraction_;
    if (fill <= 0) return;
    painter.setBrush(color_);
    // Right to left, a fraction of 0.25 on a bar 200 wide covers 150 to 200.
    const qreal left = layoutDirection() == Qt::RightToLeft ? bar.width() - fill : 0;
    painter.drawPath(Capsule(QRectF(left, 0, fill, height_)));
}

}  // namespace zumbrel
