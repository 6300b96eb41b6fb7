#pragma once

#include <QtCore/QString>

#include <string_view>

#include "support/TerminalText.hpp"

namespace zumbrel {

// Text from outside (a name, a path, an id from config.json) as one line to show: a line break or
// another control character in it can't break the view.
inline QString oneLine(std::string_view text) { return QString::fromStdString(TerminalText::clean(text)); }

}  // namespace zumbrel
