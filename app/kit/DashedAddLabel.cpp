/*
 * Paints a plus and a title centred in a dashed box, with a faint ground while the pointer is over
 * the widget being watched. That widget is the parent, or the label itself when it has none, and
 * an event filter on it drives the hover state. Construction and every parent change go through
 * `watchParent`, which moves the filter and brings the hover state up to date. Colours are looked
 * up at each paint, so none are stored.
 */
#include "app/kit/DashedAddLabel.hpp"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

constexpr qreal radius = 12;
constexpr int verticalPadding = 9;
constexpr qreal plusSide = 9;
constexpr qreal spacing = 5;

}  // namespace

DashedAddLabel::DashedAddLabel(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setFont(Theme::font(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    // An event sent while the base class is being constructed can't reach this class's `event`, so
    // a parent given at construction is picked up here.
    watchParent();
}

QSize DashedAddLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // A title 60.2 wide gives 9 + 5 + 60.2 = 74.2, rounded up to 75, plus 16 on either side: 107.
    const int width = static_cast<int>(std::ceil(plusSide + spacing + metrics.horizontalAdvance(title_))) + 2 * 16;
    return QSize(width, static_cast<int>(std::ceil(metrics.height())) + 2 * verticalPadding);
}

// Two corner radii, 24, are the least width at which the corners keep their full curve.
QSize DashedAddLabel::minimumSizeHint() const { return QSize(2 * static_cast<int>(radius), sizeHint().height()); }

bool DashedAddLabel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchParent();
    return QWidget::event(event);
}

// The pointer is over the label when it is over the button holding it (the label lets the mouse
// through to it) or, with no holder, over the label itself.
void DashedAddLabel::watchParent() {
    QWidget* target = parentWidget() != nullptr ? parentWidget() : this;
    if (target == watched_) return;
    if (watched_ != nullptr) watched_->removeEventFilter(this);
    watched_ = target;
    watched_->installEventFilter(this);
    // A pointer already inside the new target sends no Enter event, so the state is read once by
    // hand.
    setHovering(watched_->underMouse());
}

bool DashedAddLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_) {
        if (event->type() == QEvent::Enter) setHovering(true);
        if (event->type() == QEvent::Leave) setHovering(false);
    }
    // The event is only observed and passed on, so the button still gets its own Enter and Leave.
    return QWidget::eventFilter(watched, event);
}

void DashedAddLabel::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    update();
}

void DashedAddLabel::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the one-pixel line covers whole pixels and isn't cut off at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    if (hovering_) painter.fillPath(outline, Theme::withOpacity(Theme::violet(scheme), 0.06));
    QPen dashes(Theme::withOpacity(Theme::neutral(scheme), 0.35), 1);
    // Dash lengths count in pen widths: at width 1, 4 pixels drawn and 3 left out.
    dashes.setDashPattern({4, 3});
    painter.strokePath(outline, dashes);

    const QColor ink = Theme::deepViolet(scheme);
    const QFontMetricsF metrics(font());
    // The title gives way first. At width 80 it gets at most 80 - 24 - 9 - 5 = 42, which puts
    // `left` at 12, the corner radius; at 107 a title of 60.2 fits whole and `left` is 16.4.
    const qreal textWidth = std::min(metrics.horizontalAdvance(title_), width() - 2 * radius - plusSide - spacing);
    const qreal left = (width() - plusSide - spacing - textWidth) / 2;
    const QPointF centre(left + plusSide / 2, height() / 2.0);
    QPen stroke(ink, 1.6, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    painter.drawLine(centre - QPointF(plusSide / 2, 0), centre + QPointF(plusSide / 2, 0));
    painter.drawLine(centre - QPointF(0, plusSide / 2), centre + QPointF(0, plusSide / 2));
    painter.setPen(ink);
    painter.setFont(font());
    const QRectF textBox(left + plusSide + spacing, 0, textWidth, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(title_, Qt::ElideRight, textWidth));
}

}  // namespace zumbrel
