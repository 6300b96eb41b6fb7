/*
 * Feeds fixed byte strings to the unicode functions and compares what comes back: grapheme
 * clusters, decoded and encoded scalars, composed text, case mappings and character classes. Most
 * tests are tables of input and expected result, walked in one loop that prints the input on
 * failure. They share only constant strings, so they can run in any order. Ill-formed UTF-8 goes
 * to several of the functions, which are expected to put U+FFFD in place of the bad bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/platform/Unicode.hpp"

namespace zumbrel {
namespace {

// Texts spelled in bytes so that the source encoding cannot change them.
const std::string eAcuteDecomposed = "e\xCC\x81";                 // e + U+0301
// man ZWJ woman ZWJ girl
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string thumbsMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
// A flag is a pair of regional indicators, here U+1F1E9 and U+1F1EA. Nothing but counting in pairs
// tells where one flag ends and the next begins.
const std::string flagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string flagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
// The syllable follows by arithmetic from the jamo indexes L 18, V 0 and T 4: 0xAC00 + (18 * 21 +
// 0) * 28 + 4 = 0xD55C.
const std::string hangulJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // L V T of U+D55C
const std::string hangulSyllable = "\xED\x95\x9C";                      // U+D55C
const std::string replacement = "\xEF\xBF\xBD";

TEST(UnicodeGraphemes, CountsWhatAUserSeesAsOneCharacter) {
    // Three regional indicators give 2: the first two pair up and the third stands alone. A
    // complete syllable followed by a leading consonant also breaks, so the composed and the
    // decomposed spelling side by side count as 2.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {eAcuteDecomposed, 1},
        {"a\xCC\x88\xCC\x81", 1},  // two combining marks
        {"\r\n", 1},
        {family, 1},
        {thumbsMedium, 1},
        {flagDE + flagFR, 2},
        {flagDE + "\xF0\x9F\x87\xAB", 2},  // a lone regional indicator after a pair
        {hangulJamo, 1},
        {hangulSyllable + hangulJamo, 2},
        {"a" + family + "b", 3},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(unicode::graphemeCount(text), count) << text;
}

TEST(UnicodeGraphemes, PrefixKeepsWholeClusters) {
    // The limit counts clusters, not bytes or scalars: 1 keeps all 18 bytes of the family below.
    EXPECT_EQ(unicode::graphemePrefix(eAcuteDecomposed + "x", 1), eAcuteDecomposed);
    EXPECT_EQ(unicode::graphemePrefix(family + "abc", 1), family);
    EXPECT_EQ(unicode::graphemePrefix(flagDE + flagFR, 1), flagDE);
    EXPECT_EQ(unicode::graphemePrefix(hangulJamo + "x", 1), hangulJamo);
    // The line break is the second cluster, so a limit of 2 yields three bytes and never cuts
    // between CR and LF.
    EXPECT_EQ(unicode::graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(unicode::graphemePrefix("abc", 0), "");
    EXPECT_EQ(unicode::graphemePrefix("abc", 10), "abc");
    EXPECT_EQ(unicode::graphemePrefix("", 3), "");
    // Ill-formed input comes back well-formed.
    EXPECT_EQ(unicode::graphemePrefix("a\xFF" "b", 2), "a" + replacement);
    // The two bytes begin a three-byte sequence that the text cuts off. They become one
    // replacement, so the result has three clusters and stays under the limit of 5.
    EXPECT_EQ(unicode::graphemePrefix("ab\xE2\x82", 5), "ab" + replacement);
}

TEST(UnicodeDecode, IllFormedSequencesBecomeReplacementCharacters) {
    // Literals are split before a letter such as b because a hex escape swallows every hex digit
    // that follows it. Bytes that could still begin a valid sequence are replaced together; C0, ED
    // A0 and F4 90 can begin none, so there each byte gets its own U+FFFD.
    const std::vector<std::pair<std::string, std::u32string>> cases = {
        {"", U""},
        {"a\xE2\x82\xAC" "b", U"a\u20ACb"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},               // truncated at the end
        {"\xE2\x82" "b", U"\uFFFDb"},      // a truncated sequence is one replacement
        {"\x80\x80", U"\uFFFD\uFFFD"},     // stray continuation bytes
        {"\xC0\x80", U"\uFFFD\uFFFD"},     // overlong NUL
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& [bytes, scalars] : cases) {
        EXPECT_EQ(unicode::decode(bytes), scalars) << bytes;
        // Ties the two paths together: sanitizing must give the same bytes as decoding and
        // encoding again.
        EXPECT_EQ(unicode::sanitize(bytes), unicode::encode(scalars)) << bytes;
        EXPECT_TRUE(unicode::isValid(unicode::sanitize(bytes))) << bytes;
    }
    EXPECT_TRUE(unicode::isValid("caf\xC3\xA9"));
    EXPECT_FALSE(unicode::isValid("caf\xC3"));
}

TEST(UnicodeEncode, RoundTripsScalarsAndReplacesNonScalars) {
    // One scalar for each encoded length from one to four bytes, then U+10FFFF, the last scalar
    // there is.
    const std::u32string scalars = U"a\u00E9\u20AC\U0001F600\U0010FFFF";
    EXPECT_EQ(unicode::decode(unicode::encode(scalars)), scalars);
    // The first surrogate and the first value past the range. They are given as numbers because a
    // literal cannot spell them as universal character names.
    EXPECT_EQ(unicode::encode(char32_t{0xD800}), replacement);
    EXPECT_EQ(unicode::encode(char32_t{0x110000}), replacement);
}

TEST(UnicodeNfc, ComposesCanonically) {
    EXPECT_EQ(unicode::nfc(eAcuteDecomposed), "\xC3\xA9");
    EXPECT_EQ(unicode::nfc(hangulJamo), hangulSyllable);
    // A canonical mapping of one scalar to another: three bytes become two, although there is
    // nothing to combine.
    EXPECT_EQ(unicode::nfc("\xE2\x84\xAB"), "\xC3\x85");  // Angstrom sign to A with ring
    EXPECT_EQ(unicode::nfc("plain"), "plain");
    EXPECT_EQ(unicode::nfc("a\xFF"), "a" + replacement);
}

TEST(UnicodeCaseFolding, SimpleFoldingScalarByScalar) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Equal texts may differ in byte length, as the three-byte Kelvin sign and the one-byte k do,
    // so comparing lengths first would be wrong. Both small sigmas and the capital fold to U+03C3.
    const std::vector<Case> cases = {
        {"Stra\xC3\x9F" "e", "STRASSE", false},   // sharp s would need full folding
        {"\xC3\x84" "B", "\xC3\xA4" "b", true},    // ÄB / äb
        {"\xE2\x84\xAA", "k", true},               // Kelvin sign
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", true},  // ΣΑΣ / σας (final sigma)
        {"\xE1\xBA\x9E", "\xC3\x9F", true},        // capital sharp s / sharp s
        {"Claude", "claude", true},
        {"abc", "abd", false},
        {"", "", true},
    };
    for (const auto& [a, b, equal] : cases)
        EXPECT_EQ(unicode::equalsIgnoringCase(a, b), equal) << a << " / " << b;
    EXPECT_EQ(unicode::foldCase("MiXeD \xC3\x84"), "mixed \xC3\xA4");
}

TEST(UnicodeToLower, FullLowerCasingWithoutLanguageRules) {
    EXPECT_EQ(unicode::toLower("\xC3\x80\xC3\x89\xC3\x8E Abc"), "\xC3\xA0\xC3\xA9\xC3\xAE abc");
    EXPECT_EQ(unicode::toLower("I"), "i");                          // no Turkish dotless i
    // The result can be longer than the input: two bytes become three here.
    EXPECT_EQ(unicode::toLower("\xC4\xB0"), "i\xCC\x87");           // İ: i + combining dot
    // ΟΔΟΣ: the last sigma becomes the final form.
    EXPECT_EQ(unicode::toLower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
}

TEST(UnicodeToUpper, FullUpperCasingWithoutLanguageRules) {
    EXPECT_EQ(unicode::toUpper("\xC3\xA0\xC3\xA9\xC3\xAE abc 4.5"), "\xC3\x80\xC3\x89\xC3\x8E ABC 4.5");
    EXPECT_EQ(unicode::toUpper("i"), "I");                   // no Turkish dotted capital I
    EXPECT_EQ(unicode::toUpper("stra\xC3\x9F" "e"), "STRASSE");  // ß grows into two letters
    EXPECT_EQ(unicode::toUpper("w\xCC\x81"), "W\xCC\x81");    // a combining mark stays
}

// Names a character in failure messages by its number, since many of those tested are invisible.
// At least four digits are printed, so a tab is U+0009. The longest result, eight digits, takes 11
// of the 16 bytes with its prefix and final NUL.
std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

TEST(UnicodeCategories, GeneralCategoriesAndWhiteSpace) {
    using namespace std::string_literals;
    struct Category {
        const char* name;
        bool (*test)(char32_t);
        std::u32string members;
        std::u32string others;
    };
    // The s suffix on the first members keeps the leading NUL. Without it the string would end
    // there, be empty, and its loop would pass without testing anything. U+200B is a format
    // character and neither a space separator nor white space; tab and line feed are white space
    // but control characters, not separators.
    const std::vector<Category> categories = {
        {"Cc", unicode::isControl, U"\0\t\n\x7f\u0085"s, U" a\u200B\u00A0"},
        {"Cf", unicode::isFormat, U"\u200B\u200D\u200E\u202E\uFEFF\u00AD", U"a\n \u0301"},
        {"Zs", unicode::isSpaceSeparator, U" \u00A0\u2003\u3000", U"\t\n\u2028\u200B"},
        {"White_Space", unicode::isWhitespace, U"\t\n \u00A0\u2028\u0085", U"a\u200B\u200D"},
        {"L", unicode::isLetter, U"aZ\u00E9\u0436\u4E2D\u02B0", U"1_ \u0301\u0663"},
        {"N", unicode::isNumber, U"7\u0663\u216B\u00BD", U"a.-\u0301"},
    };
    for (const auto& [name, test, members, others] : categories) {
        for (char32_t c : members) EXPECT_TRUE(test(c)) << name << " " << hex(c);
        for (char32_t c : others) EXPECT_FALSE(test(c)) << name << " " << hex(c);
    }
}

}  // namespace
}  // namespace zumbrel
