/*
 * Each paint turns the widget's current colour scheme into a colour through one stored function
 * and passes it, with the widget's whole rectangle, to another that draws; the two factories
 * differ only in the drawing function they supply.
 */
#include "app/kit/Glyph.hpp"

#include <utility>

#include "app/kit/Environment.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {

Glyph::Glyph(QSize size, Draw draw, Tone tone, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), tone_(std::move(tone)) {
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Glyph* Glyph::mark(const QString& resource, int side, Tone tone, QWidget* parent) {
    return new Glyph(
        QSize(side, side),
        [resource](QPainter& painter, const QRectF& frame, const QColor& colour) {
            // Asking for the device's pixel ratio at paint time fits the mark to whichever screen
            // it is shown on.
            painter.drawImage(frame,
                              templateImage(resource, frame.size(), colour, painter.device()->devicePixelRatioF()));
        },
        std::move(tone), parent);
}

Glyph* Glyph::dot(int side, Tone tone, QWidget* parent) {
    return new Glyph(
        QSize(side, side),
        [](QPainter& painter, const QRectF& frame, const QColor& colour) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(frame);
        },
        std::move(tone), parent);
}

void Glyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // No colour is stored, so a repaint is enough to follow a scheme change.
    draw_(painter, QRectF(rect()), tone_(environment::colorScheme(this)));
}

}  // namespace zumbrel
