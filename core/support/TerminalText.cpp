#include "core/support/TerminalText.hpp"

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

// Control and format characters, and the two Unicode line and paragraph separators, which some
// terminals and text views break lines at as well.
bool isHidden(char32_t c) {
    return unicode::isControl(c) || unicode::isFormat(c) || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

std::string TerminalText::clean(std::string_view text) {
    std::u32string scalars = unicode::decode(text);
    for (char32_t& c : scalars) {
        if (isHidden(c)) c = U'?';
    }
    return unicode::encode(scalars);
}

bool TerminalText::isClean(std::string_view text) {
    if (!unicode::isValid(text)) return false;
    for (char32_t c : unicode::decode(text)) {
        if (isHidden(c)) return false;
    }
    return true;
}

}  // namespace zumbrel
