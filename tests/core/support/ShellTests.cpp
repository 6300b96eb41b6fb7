/*
 * Covers building shell command lines and shortening paths for display. Shell::quote() wraps a
 * word only if needed, command() joins quoted words, and homePrefix() puts a ZUMBREL_HOME
 * assignment in front; isUnsafe() and HomePath::abbreviate() are checked separately.
 */
#include <gtest/gtest.h>

#include "core/support/Shell.hpp"

namespace zumbrel {
namespace {

TEST(ShellQuote, QuotesOnlyWhatNeedsIt) {
    // Inside single quotes nothing can be escaped, so an apostrophe closes the quotes, adds \' and
    // opens them again: it's becomes 'it'\''s'. A bare ~ is quoted because the shell would expand
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},
        {"/usr/local/bin/zumbrel", "/usr/local/bin/zumbrel"},
        {"claude-work", "claude-work"},
        {"key=value", "key=value"},
        {"a@b:c+d,e%f", "a@b:c+d,e%f"},
        {"with space", "'with space'"},
        {"~", "'~'"},
        {"$HOME", "'$HOME'"},
        {"*.txt", "'*.txt'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"it's", "'it'\\''s'"},
        {"'", "''\\'''"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(Shell::quote(word), quoted) << word;
}

TEST(ShellCommand, JoinsQuotedWordsKeepingEmptyOnes) {
    EXPECT_EQ(Shell::command({}), "");
    // Without the '' the shell would drop the empty word and cp would get two arguments.
    EXPECT_EQ(Shell::command({"cp", "/a b.bak", "", "/x"}), "cp '/a b.bak' '' /x");
}

TEST(ShellHomePrefix, EmptyForNoHomeQuotedOtherwise) {
    // No home gives no prefix, while an empty home is still assigned. The trailing space lets a
    // command follow directly.
    EXPECT_EQ(Shell::homePrefix(std::nullopt), "");
    EXPECT_EQ(Shell::homePrefix(std::string("/tmp/z")), "ZUMBREL_HOME=/tmp/z ");
    EXPECT_EQ(Shell::homePrefix(std::string("/tmp/my home")), "ZUMBREL_HOME='/tmp/my home' ");
    EXPECT_EQ(Shell::homePrefix(std::string("")), "ZUMBREL_HOME='' ");
}

TEST(ShellIsUnsafe, BackslashAndControlCharactersOnly) {
    // The last text holds U+0085, a control character beyond ASCII.
    for (const char* text : {"a\\b", "a\tb", "a\nb", "a\rb", "\x7f", "x\xC2\x85y"})
        EXPECT_TRUE(Shell::isUnsafe(text)) << text;
    for (const char* text : {"", "it's", "a b", "a;b", "smile \xF0\x9F\x98\x80", "$(x)"})
        EXPECT_FALSE(Shell::isUnsafe(text)) << text;
}

TEST(HomePathAbbreviate, TildeOnlyUnderTheHome) {
    const std::string home = "/home/ann";
    EXPECT_EQ(HomePath::abbreviate("/home/ann", home), "~");
    EXPECT_EQ(HomePath::abbreviate("/home/ann/", home), "~");
    EXPECT_EQ(HomePath::abbreviate("/home/ann", home + "/"), "~");
    EXPECT_EQ(HomePath::abbreviate("/home/ann/Projects/app", home), "~/Projects/app");
    EXPECT_EQ(HomePath::abbreviate("/home/ann/Projects/app/", home), "~/Projects/app");
    EXPECT_EQ(HomePath::abbreviate("/home/anna/x", home), "/home/anna/x");
    EXPECT_EQ(HomePath::abbreviate("/Home/ann/x", home), "/Home/ann/x");
    EXPECT_EQ(HomePath::abbreviate("/", home), "/");
    // The trailing slash goes even outside the home.
    EXPECT_EQ(HomePath::abbreviate("/srv/data/", home), "/srv/data");
}

}  // namespace
}  // namespace zumbrel
