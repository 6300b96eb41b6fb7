#pragma once

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include "app/kit/Environment.hpp"
#include "app/platform/ColorScheme.hpp"

namespace zumbrel::testing {

// The view in `scheme`, drawn with its children at `scale` device pixels per pixel on a
// transparent ground (no window background); sampled in device pixels.
inline QImage renderedIn(QWidget& view, ColorScheme scheme, qreal scale) {
    environment::setColorScheme(&view, scheme);
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether text in `font`, drawn on `device` (the screen when none), gives narrow and wide letters,
// figures and marks the same advance: monospaced as the reader sees it, whether or not the font
// configuration marks the face as fixed-pitch.
inline bool drawsMonospaced(const QFont& font, QPaintDevice* device = nullptr) {
    const QFontMetricsF metrics(font, device);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('i'));
    for (const QChar c : QStringLiteral("WMl0./_"))
        if (metrics.horizontalAdvance(c) != advance) return false;
    return advance > 0;
}

}  // namespace zumbrel::testing
