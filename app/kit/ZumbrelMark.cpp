/*
 * Paints a gradient square with a tinted glyph over it, looking up the colours at each repaint.
 * The shadow is an effect that holds its own colour, so that is set on construction and again when
 * an event may have changed the scheme. Drawing uses the exact side_, while the widget is rounded
 * up to whole pixels.
 */
#include "app/kit/ZumbrelMark.hpp"

#include <QtCore/QEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {
namespace {

const QString glyph = QStringLiteral(":/zumbrel/MenuBarMark.svg");
// The glyph's artwork is 51 × 40.
constexpr qreal glyphAspect = 40.0 / 51.0;

}  // namespace

QRectF ZumbrelMark::glyphFrame(qreal side) {
    // A side of 40 gives a glyph 26 wide and about 20.4 high, at 7 from the left and about 9.8
    // from the top.
    const qreal width = side * 0.65;
    const qreal height = width * glyphAspect;
    return QRectF((side - width) / 2, (side - height) / 2, width, height);
}

ZumbrelMark::ZumbrelMark(qreal size, QWidget* parent) : QWidget(parent), side_(size) {
    const int pixels = static_cast<int>(std::ceil(size));
    setFixedSize(pixels, pixels);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The same shadow at every size.
    shadow_ = new QGraphicsDropShadowEffect(this);
    shadow_->setBlurRadius(4);
    shadow_->setOffset(0, 2);
    // The widget owns the effect and deletes it when another is set; shadow_ then turns null,
    // which applyShadowColour checks for.
    setGraphicsEffect(shadow_);
    applyShadowColour();
}

QSize ZumbrelMark::sizeHint() const { return size(); }

bool ZumbrelMark::event(QEvent* event) {
    // The event is only observed here and still goes to the base class.
    if (environment::schemeMayHaveChanged(event))
        applyShadowColour();
    return QWidget::event(event);
}

void ZumbrelMark::applyShadowColour() {
    if (shadow_) shadow_->setColor(Theme::withOpacity(Theme::violet(environment::colorScheme(this)), 0.3));
}

void ZumbrelMark::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side_, side_);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, Theme::markTop(scheme));
    gradient.setColorAt(1, Theme::markBottom(scheme));
    QPainterPath path;
    path.addRoundedRect(square, cornerRadius(side_), cornerRadius(side_));
    painter.fillPath(path, gradient);
    const QRectF frame = glyphFrame(side_);
    painter.drawImage(frame, templateImage(glyph, frame.size(), Theme::onFill(scheme), painter.device()->devicePixelRatioF()));
}

}  // namespace zumbrel
