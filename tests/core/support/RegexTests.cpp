/*
 * Pins down the Regex wrapper: replaceAll() expands a template for each match, matches() demands
 * the whole text, and search() returns the first match with its groups. Text is handled as
 * Unicode, with malformed UTF-8 read as replacement characters, and bad patterns or templates
 * throw RegexError.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/Regex.hpp"

namespace zumbrel {
namespace {

TEST(RegexReplaceAll, ExpandsGroupsInEveryMatch) {
    const Regex pair(R"((\w+)=(\w+))");
    EXPECT_EQ(pair.replaceAll("a=1, b=2", "$2:$1"), "1:a, 2:b");
    EXPECT_EQ(pair.replaceAll("no pairs here", "$2:$1"), "no pairs here");
    EXPECT_EQ(pair.replaceAll("", "x"), "");
    // ${k} names a group and $$ stands for one dollar sign, so each k turns into k$.
    EXPECT_EQ(Regex("(?<k>k)").replaceAll("kk", "${k}$$"), "k$k$");
}

TEST(RegexReplaceAll, GrowsTheOutputAsNeeded) {
    const std::string many(5000, 'a');
    const std::string out = Regex("a").replaceAll(many, "[redacted]");
    EXPECT_EQ(out.size(), 5000u * 10u);
    EXPECT_EQ(out.substr(0, 20), "[redacted][redacted]");
}

TEST(RegexReplaceAll, EmptyMatchesAdvance) {
    // x* matches emptily before a, b and c and at the end, hence four dashes. After an empty match
    // the scan must step on by a character or it would never finish.
    EXPECT_EQ(Regex("x*").replaceAll("abc", "-"), "-a-b-c-");
}

TEST(RegexReplaceAll, UnicodeAwareClassesAndCaseless) {
    // \s covers the no-break space, (?i) folds beyond ASCII, \w takes letters of any script.
    EXPECT_EQ(Regex(R"(\s+)").replaceAll("a\xC2\xA0\tb", " "), "a b");
    // The literals are split because a hex escape would otherwise take the following e or E as
    // another digit.
    EXPECT_EQ(Regex("(?i)stra\xC3\x9F" "e").replaceAll("STRA\xE1\xBA\x9E" "E!", "x"), "x!");
    EXPECT_EQ(Regex(R"(\w+)").replaceAll("\xD0\xBC\xD0\xB8\xD1\x80 1", "w"), "w w");
}

TEST(RegexReplaceAll, IllFormedInputIsReadAsReplacementCharacters) {
    // Bad bytes come out as U+FFFD even outside the match, including the sequence cut off at the
    // end.
    EXPECT_EQ(Regex("b").replaceAll("a\xFF" "b\xC3", "B"), "a\xEF\xBF\xBD" "B\xEF\xBF\xBD");
    EXPECT_EQ(Regex(".").replaceAll("\xFF", "x"), "x");
}

TEST(RegexMatches, WholeTextOnly) {
    const Regex label(R"([a-z]{1,3})");
    EXPECT_TRUE(label.matches("abc"));
    EXPECT_FALSE(label.matches("abcd"));
    EXPECT_FALSE(label.matches("abc\n"));  // unlike $, no final newline is skipped
    EXPECT_FALSE(label.matches(""));
    EXPECT_FALSE(label.matches("ab\xFF"));
    // Alternatives are retried until one reaches the end.
    EXPECT_TRUE(Regex("a|ab").matches("ab"));
}

TEST(RegexSearch, FirstMatchWithItsGroups) {
    const Regex version(R"(v(\d+)\.(\d+)(?:-(\w+))?)");
    const auto found = version.search("tool v12.3 and v4.5-beta");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(), "v12.3");
    // Three groups give four entries, as the whole match comes before them.
    ASSERT_EQ(found->groups.size(), 4u);
    EXPECT_EQ(found->groups[1], "12");
    EXPECT_EQ(found->groups[2], "3");
    EXPECT_FALSE(found->groups[3]);  // took no part
    EXPECT_FALSE(version.search("no version"));
    const auto empty = Regex("x*").search("abc");
    // An empty match still counts as found, unlike the missing result above.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "");
}

TEST(RegexErrors, BadPatternOrTemplateThrows) {
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    // The pattern is valid; the error comes from a template naming a group it lacks.
    EXPECT_THROW(Regex("(a)").replaceAll("a", "$2"), RegexError);
}

}  // namespace
}  // namespace zumbrel
