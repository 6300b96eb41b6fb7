#pragma once

class QPalette;

namespace zumbrel {

// Whether a window is drawn light or dark.
enum class ColorScheme { light, dark };

// The scheme a palette stands for: dark when its window colour is darker than mid-grey.
ColorScheme schemeOf(const QPalette& palette);

}  // namespace zumbrel
