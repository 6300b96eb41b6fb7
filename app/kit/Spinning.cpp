#include "app/kit/Spinning.hpp"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace zumbrel {

Spinning::Spinning(QWidget* view, double period, bool active) : ContinuousEffect(view, active), period_(period) {}

double Spinning::angle(double seconds, double period) { return motion::phase(seconds, period) * 360; }

void Spinning::draw(QPainter* painter) {
    QWidget* turned = view();
    if (!moving() || turned == nullptr) {
        drawSource(painter);
        return;
    }
    // The view drawn through the turned painter itself (drawing the source would paint it with a
    // painter of its own, upright), so it stays sharp at any angle and needs no layer.
    const QPointF centre = QRectF(turned->rect()).center();
    painter->save();
    painter->translate(centre);
    painter->rotate(angle(motion::Ticker::shared().now(), period_));
    painter->translate(-centre);
    turned->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

Spinning* spinWhile(QWidget* view, bool active) {
    if (view == nullptr) return nullptr;
    if (auto* existing = qobject_cast<Spinning*>(view->graphicsEffect());
        existing != nullptr && existing->period() == Spinning::refreshPeriod) {
        existing->setActive(active);
        return existing;
    }
    return new Spinning(view, Spinning::refreshPeriod, active);
}

}  // namespace zumbrel
