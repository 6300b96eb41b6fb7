#include "app/kit/Shimmer.hpp"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

Shimmer::Shimmer(QWidget* view, bool active) : ContinuousEffect(view, active) {}

QRectF Shimmer::band(const QRectF& area, double phase) {
    const qreal width = area.width();
    return {area.left() + width * (1.45 * phase - 0.45), area.top(), 0.45 * width, area.height()};
}

// The view as it is, and over it the band where the view is opaque. Only the part under the band
// goes through a layer of its own, to give the band the view's coverage there; the rest is drawn
// straight through the painter.
void Shimmer::draw(QPainter* painter) {
    QWidget* swept = view();
    if (!moving() || swept == nullptr) {
        drawSource(painter);
        return;
    }
    const QRectF rect = band(QRectF(swept->rect()), motion::phase(motion::Ticker::shared().now(), period));
    const QRect covered = rect.toAlignedRect() & swept->rect();
    drawnBands_ |= covered;
    const QRegion outside = QRegion(swept->rect()).subtracted(covered);
    if (!outside.isEmpty()) swept->render(painter, QPoint(), outside, QWidget::DrawChildren);
    if (covered.isEmpty()) return;
    const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap layer(covered.size() * scale);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    swept->render(&layer, QPoint(), QRegion(covered), QWidget::DrawChildren);
    {
        QLinearGradient gradient(rect.topLeft() - covered.topLeft(), rect.topRight() - covered.topLeft());
        const QColor shine = Theme::shimmer(environment::colorScheme(swept));
        gradient.setColorAt(0, Theme::withOpacity(shine, 0));
        gradient.setColorAt(0.5, shine);
        gradient.setColorAt(1, Theme::withOpacity(shine, 0));
        QPainter sweep(&layer);
        sweep.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        sweep.fillRect(QRectF(QPointF(0, 0), QSizeF(covered.size())), gradient);
    }
    painter->drawPixmap(covered.topLeft(), layer);
}

// Only where the band has been drawn since the last frame and where it goes are drawn again.
void Shimmer::advance(double now) {
    QWidget* swept = view();
    if (swept == nullptr) return;
    const QRect next = band(QRectF(swept->rect()), motion::phase(now, period)).toAlignedRect() & swept->rect();
    const QRect dirty = drawnBands_.united(next);
    drawnBands_ = QRect();
    if (!dirty.isEmpty()) swept->update(dirty);
}

Shimmer* shimmer(QWidget* view, bool active) {
    if (view == nullptr) return nullptr;
    if (auto* existing = qobject_cast<Shimmer*>(view->graphicsEffect())) {
        existing->setActive(active);
        return existing;
    }
    return new Shimmer(view, active);
}

}  // namespace zumbrel
