/*
 * Paints a provider's mark in one colour, as a drawn path or an image from the resources. The free
 * function works on any painter; the widget fixes its own size and accessible name, then calls it
 * at each repaint.
 */
#include "app/kit/ProviderLogo.hpp"

#include <QtGui/QPainter>

#include <cmath>

#include "app/kit/Shapes.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {

void paintProviderLogo(QPainter& painter, Provider provider, const QRectF& square, const QColor& colour) {
    if (provider == Provider::antigravity) {
        // The painter is the caller's, so its pen, brush and hints are put back afterwards.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(AntigravityArch(square));
        painter.restore();
        return;
    }
    // Every provider other than Antigravity and Claude gets the OpenAI mark.
    const QString resource = provider == Provider::claude ? QStringLiteral(":/zumbrel/LogoClaude.svg")
                                                          : QStringLiteral(":/zumbrel/LogoOpenAI.svg");
    // Drawn at the device's own pixel ratio, so the mark stays sharp on a scaled screen.
    const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = templateImage(resource, square.size(), colour, scale);
    // A null image leaves the square unpainted.
    if (!image.isNull()) painter.drawImage(square, image);
}

ProviderLogo::ProviderLogo(Provider provider, qreal size, QColor colour, QWidget* parent)
    : QWidget(parent), provider_(provider), size_(size), colour_(colour) {
    setFixedSize(sizeHint());
    setAccessibleName(QString::fromUtf8(provider::displayName(provider).data(),
                                        static_cast<qsizetype>(provider::displayName(provider).size())));
}

QSize ProviderLogo::sizeHint() const {
    // Rounded up so a fractional size isn't cut off: 14.5 gives a 15-pixel widget, the mark
    // filling its top-left 14.5.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void ProviderLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintProviderLogo(painter, provider_, QRectF(0, 0, size_, size_), colour_);
}

}  // namespace zumbrel
