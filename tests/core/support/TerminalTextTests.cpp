/*
 * Checks how TerminalText makes text fit for a terminal: each control, format or line-separator
 * scalar in the cases becomes one "?", other text passes through, and an ill-formed byte becomes
 * U+FFFD. isClean is held to the same rule: true for text that needs no such change.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {
namespace {

TEST(TerminalTextClean, ReplacesControlAndFormatScalarsOnly) {
    // The explicit length 8 keeps the embedded NUL, where a plain literal would end. "\xC2\x9B" is
    // split from "31m" because a hex escape would take in the digits after it.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a?b"},
        {"a\tb", "a?b"},
        {"\x1b[31mred\x1b[0m", "?[31mred?[0m"},
        {"x\r\n", "x??"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"\x7f", "?"},
        {"c1\xC2\x9B" "31m", "c1?31m"},                   // U+009B, the one-byte CSI
        {"bidi\xE2\x80\xAEtxt.exe", "bidi?txt.exe"},        // U+202E, right-to-left override (Cf)
        {"zero\xE2\x80\x8Bwidth", "zero?width"},            // U+200B (Cf)
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line?para?"},    // U+2028, U+2029
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x9A\x80"},
        {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},             // ill-formed: U+FFFD, not "?"
        {"", ""},
    };
    for (const auto& [text, cleaned] : cases) EXPECT_EQ(TerminalText::clean(text), cleaned) << text;
}

TEST(TerminalTextIsClean, OnlyWhatCleanLeavesUnchanged) {
    for (const char* text : {"", "/home/me/my project", "caf\xC3\xA9", "it's \\ fine"})
        EXPECT_TRUE(TerminalText::isClean(text)) << text;
    for (const char* text : {"a\nb", "\x1b[31m", "bidi\xE2\x80\xAE", "bad\xFF"})
        EXPECT_FALSE(TerminalText::isClean(text)) << text;
}

}  // namespace
}  // namespace zumbrel
