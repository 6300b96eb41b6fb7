/*
 * Renders the mark from an embedded SVG; a size without area gives a null image.
 */
#include "app/platform/AppMark.hpp"

#include "app/platform/TemplateImage.hpp"

namespace zumbrel {

QImage appMark(QSizeF size, const QColor& colour, qreal scale) {
    if (size.isEmpty()) return {};
    return templateImage(QStringLiteral(":/zumbrel/MenuBarMark.svg"), size, colour, scale);
}

}  // namespace zumbrel
