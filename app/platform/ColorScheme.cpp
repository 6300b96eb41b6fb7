/*
 * Tells dark from light by the active window colour's HSL lightness; exactly 0.5 counts as light.
 */
#include "app/platform/ColorScheme.hpp"

#include <QtGui/QPalette>

namespace zumbrel {

ColorScheme schemeOf(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

}  // namespace zumbrel
