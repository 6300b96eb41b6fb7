#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zumbrel::unicode {

// UTF-8 in, Unicode scalars out; an ill-formed sequence becomes U+FFFD, never an error.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view scalars);
std::string encode(char32_t scalar);
// The text as valid UTF-8 (ill-formed sequences replaced by U+FFFD).
std::string sanitize(std::string_view utf8);
bool isValid(std::string_view utf8);

// Calls f(scalar) for each scalar of the text, decoded as `decode` does.
template <class F>
void forEachScalar(std::string_view utf8, F&& f) {
    for (char32_t c : decode(utf8)) f(c);
}

// "Characters" are grapheme clusters (what a user sees as one character).
std::size_t graphemeCount(std::string_view utf8);
// The first `count` grapheme clusters (the whole text, as valid UTF-8, when it has fewer).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

// The columns the text takes on a terminal, starting at column 0, counted per grapheme cluster:
// 2 for a cluster with a wide scalar (East Asian Wide or Fullwidth, Emoji_Presentation, or the
// emoji variation selector U+FE0F), 0 for one made only of controls, combining marks (Mn, Me) and
// format characters (Cf), 1 for any other; a tab moves on to the next multiple of 8. Escape
// sequences are not recognised: strip them first.
std::size_t displayWidth(std::string_view utf8);

// Canonical composition (NFC).
std::string nfc(std::string_view utf8);
// Simple case folding, scalar by scalar.
std::string foldCase(std::string_view utf8);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Full lower-casing without a language's special rules.
std::string toLower(std::string_view utf8);
// Full upper-casing without a language's special rules (ß becomes SS).
std::string toUpper(std::string_view utf8);

// General categories.
bool isLetter(char32_t c);          // L*
bool isNumber(char32_t c);          // N*
bool isControl(char32_t c);         // Cc
bool isFormat(char32_t c);          // Cf
bool isSpaceSeparator(char32_t c);  // Zs
bool isWhitespace(char32_t c);      // White_Space property

}  // namespace zumbrel::unicode
