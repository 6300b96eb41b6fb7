#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace zumbrel {

// One of the compiled-in SVG marks (`resource`, e.g. ":/zumbrel/MenuBarMark.svg") drawn as a
// template: its shape in the one colour asked for, on transparent, fitted into `size`
// device-independent pixels keeping its proportions and centred, sharp for a screen of `scale`
// device pixels per pixel. Empty when the mark can't be drawn.
QImage templateImage(const QString& resource, QSizeF size, const QColor& colour, qreal scale = 1.0);

}  // namespace zumbrel
