#include "app/kit/Stripes.hpp"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"

namespace zumbrel {
namespace {

constexpr double secondsPerPeriod = 1.6;

// More stripes than this across one area would be finer than any screen shows; such a period
// draws the ground alone, like one that is not positive (where the stripes would never end).
constexpr double mostStripes = 100000;

QColor atOpacity(QColor colour, double opacity) {
    const double clamped = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    colour.setAlphaF(static_cast<float>(colour.alphaF() * clamped));
    return colour;
}

}  // namespace

Stripes::Stripes(QColor color, double strong, double weak, qreal period, bool drift, QWidget* parent)
    : QWidget(parent), color_(color), strong_(strong), weak_(weak), period_(period), drift_(drift),
      timeline_(this, 1.0 / 30, [this] { return drifting(); }, [this](double now) { setTime(now); },
                // Starting, the stripes stand where the clock has them; stopping, they come to rest.
                [this] { setTime(motion::Ticker::shared().now()); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool Stripes::drifting() const {
    const PanelMotion motion = environment::panelMotion(this);
    return drift_ && !motion.reduced && !motion.still;
}

void Stripes::setTime(double seconds) {
    const qreal offset = timeline_.isRunning() ? Stripes::offset(seconds, period_) : 0;
    if (offset == offset_) return;
    offset_ = offset;
    update();
}

qreal Stripes::offset(double seconds, qreal period) {
    if (!std::isfinite(seconds) || !std::isfinite(period)) return 0;
    double phase = std::fmod(seconds, secondsPerPeriod);
    if (phase < 0) phase += secondsPerPeriod;
    return phase / secondsPerPeriod * period;
}

QPainterPath Stripes::path(const QSizeF& size, qreal period, qreal offset) {
    QPainterPath stripes;
    stripes.setFillRule(Qt::WindingFill);
    const qreal w = size.width();
    const qreal h = size.height();
    if (!std::isfinite(offset)) offset = 0;
    const qreal first = offset - h - period;
    const qreal end = w + h;
    if (!(period > 0) || !std::isfinite(period) || !std::isfinite(w) || !std::isfinite(h) ||
        (end - first) / period > mostStripes)
        return stripes;
    // Each stripe's place is counted from the first, so rounding does not pile up along the row.
    for (int index = 0;; ++index) {
        const qreal x = first + index * period;
        if (!(x < end)) break;
        stripes.moveTo(x, h);
        stripes.lineTo(x + h, 0);
        stripes.lineTo(x + h + period / 2, 0);
        stripes.lineTo(x + period / 2, h);
        stripes.closeSubpath();
    }
    return stripes;
}

void paintStripes(QPainter& painter, const QRectF& area, const QColor& color, double strong, double weak,
                  qreal period, qreal offset) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(area, atOpacity(color, weak));
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setBrush(atOpacity(color, strong));
    painter.drawPath(Stripes::path(area.size(), period, offset).translated(area.topLeft()));
    painter.restore();
}

void Stripes::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintStripes(painter, QRectF(rect()), color_, strong_, weak_, period_, offset_);
}

}  // namespace zumbrel
