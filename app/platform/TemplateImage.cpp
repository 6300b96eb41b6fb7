#include "app/platform/TemplateImage.hpp"

#include <QtCore/QCache>
#include <QtCore/QMutex>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace zumbrel {

namespace {

// The artwork's shape at a size in device pixels: only its alpha counts. Null when it can't be drawn.
QImage drawMask(const QString& resource, QSize pixels) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
    return mask;
}

// The shape in the one colour asked for.
QImage filled(const QImage& mask, const QColor& colour, qreal scale) {
    QImage image = mask.copy();
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace

// Views draw their marks on every repaint, many times a second while something near them moves,
// and the menu bar redraws its mark in another colour whenever the accounts run low: each SVG is
// read and drawn once per pixel size into a mask that every colour fills, and the marks drawn
// lately are kept as they are.
QImage templateImage(const QString& resource, QSizeF size, const QColor& colour, qreal scale) {
    if (!(scale > 0) || !(size.width() > 0) || !(size.height() > 0)) return {};
    const QSize pixels(static_cast<int>(std::lround(size.width() * scale)),
                       static_cast<int>(std::lround(size.height() * scale)));
    if (pixels.isEmpty()) return {};
    static QMutex mutex;
    static QCache<QString, QImage> masks(256);
    static QCache<QString, QImage> recent(64);
    const QString maskKey = QStringLiteral("%1|%2x%3").arg(resource).arg(pixels.width()).arg(pixels.height());
    const QString key = QStringLiteral("%1|%2|%3").arg(maskKey, colour.name(QColor::HexArgb)).arg(scale);
    const QMutexLocker locked(&mutex);
    if (const QImage* kept = recent.object(key)) return *kept;
    QImage mask;
    if (const QImage* kept = masks.object(maskKey)) mask = *kept;
    else masks.insert(maskKey, new QImage(mask = drawMask(resource, pixels)));
    if (mask.isNull()) return {};
    QImage image = filled(mask, colour, scale);
    recent.insert(key, new QImage(image));
    return image;
}

}  // namespace zumbrel
