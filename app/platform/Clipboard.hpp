#pragma once

#include <string>

namespace zumbrel {

// Puts `text` (UTF-8) on the desktop's clipboard as plain text, replacing what was there. On X11
// the text lives as long as the app runs.
void writeClipboard(const std::string& text);

}  // namespace zumbrel
