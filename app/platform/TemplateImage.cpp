#include "app/platform/TemplateImage.hpp"

#include <QtCore/QCache>
#include <QtCore/QMutex>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace zumbrel {

namespace {

QImage drawMark(const QString& resource, QSize pixels, const QColor& colour, qreal scale) {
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

}  // namespace

// Views draw their marks on every repaint, many times a second while something near them moves:
// the marks drawn lately are kept rather than read and drawn from their SVG again.
QImage templateImage(const QString& resource, QSizeF size, const QColor& colour, qreal scale) {
    if (!(scale > 0) || !(size.width() > 0) || !(size.height() > 0)) return {};
    const QSize pixels(static_cast<int>(std::lround(size.width() * scale)),
                       static_cast<int>(std::lround(size.height() * scale)));
    if (pixels.isEmpty()) return {};
    static QMutex mutex;
    static QCache<QString, QImage> recent(64);
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(resource)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(colour.name(QColor::HexArgb))
                            .arg(scale);
    const QMutexLocker locked(&mutex);
    if (const QImage* kept = recent.object(key)) return *kept;
    QImage image = drawMark(resource, pixels, colour, scale);
    if (!image.isNull()) recent.insert(key, new QImage(image));
    return image;
}

}  // namespace zumbrel
