#include "app/platform/TemplateImage.hpp"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace zumbrel {

QImage templateImage(const QString& resource, QSizeF size, const QColor& colour, qreal scale) {
    if (!(scale > 0) || !(size.width() > 0) || !(size.height() > 0)) return {};
    const QSize pixels(static_cast<int>(std::lround(size.width() * scale)),
                       static_cast<int>(std::lround(size.height() * scale)));
    if (pixels.isEmpty()) return {};
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
    // The artwork's shape, in the one colour asked for.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace zumbrel
