#pragma once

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

}  // namespace zumbrel::testing
