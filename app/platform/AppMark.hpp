#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace zumbrel {

// The app's own mark, one colour on transparent, as an image of `size` device-independent pixels
// drawn sharp for a screen of `scale` device pixels per pixel. Empty when the mark can't be drawn.
QImage appMark(QSizeF size, const QColor& colour, qreal scale = 1.0);

}  // namespace zumbrel
