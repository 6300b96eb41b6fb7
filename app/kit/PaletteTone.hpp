#pragma once

#include <QtGui/QColor>
#include <QtGui/QPalette>

#include <functional>

#include "app/platform/ColorScheme.hpp"

class QWidget;

namespace zumbrel {

// Keeps `role` of `view`'s palette in `tone`'s colour of the scheme `view` reads: set now, and
// again whenever that scheme may change (see `environment::schemeMayHaveChanged`), so a standard
// widget drawn from its palette follows a live switch of the desktop's scheme. The active and
// inactive groups take the tone; a disabled view keeps the palette's disabled colour.
void followTone(QWidget* view, QPalette::ColorRole role, std::function<QColor(ColorScheme)> tone);

}  // namespace zumbrel
