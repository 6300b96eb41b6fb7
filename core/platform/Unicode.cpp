/*
 * Decodes UTF-8 with an ICU macro, encodes it by hand, and leaves character properties, cluster
 * breaking, normalisation and case mapping to ICU. Text for ICU's string functions is turned into
 * UTF-16 first, so offsets there count UTF-16 units, not bytes. Ill-formed input becomes U+FFFD on
 * the way in, so the strings given back are valid UTF-8. Cluster breaking uses one iterator per
 * thread, which each use has to point at its own text before stepping.
 */
#include "core/platform/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace zumbrel::unicode {

namespace {

constexpr char32_t replacement = 0xFFFD;

icu::UnicodeString toIcu(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string fromIcu(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// One character break iterator per thread; creating one is costly.
icu::BreakIterator* characterBreaks() {
    // Kept per thread because setText and stepping change the iterator, so threads could not share
    // one without a lock. A failed build leaves null for the rest of the thread's life; clusterEnd
    // and displayWidth then go by code points.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

}  // namespace

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is enough room.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past the sequence and makes c negative when it is ill-formed, so the loop
        // advances over bad bytes too.
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? replacement : static_cast<char32_t>(c));
    }
    return out;
}

std::string encode(char32_t c) {
    std::string out;
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them here keeps the output
    // valid for any argument.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // The top four bits go in the first byte and six in each of the next two: U+20AC gives E2
        // 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string encode(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) out += encode(c);
    return out;
}

bool isValid(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Tests the decoder's error, not the scalar, so a U+FFFD properly written in the text is
        // still valid.
        if (c < 0) return false;
    }
    return true;
}

std::string sanitize(std::string_view utf8) {
    if (isValid(utf8)) return std::string(utf8);
    return encode(decode(utf8));
}

namespace {

// UTF-16 offsets of the ends of the first `limit` grapheme clusters of `s` (all when limit is 0).
std::size_t clusterEnd(const icu::UnicodeString& s, std::size_t limit, std::size_t* clusters) {
    icu::BreakIterator* breaks = characterBreaks();
    std::size_t n = 0;
    int32_t end = 0;
    if (!breaks) {
        // No break data: count code points.
        for (int32_t i = 0; i < s.length() && (limit == 0 || n < limit); i = s.moveIndex32(i, 1)) {
            ++n;
            end = s.moveIndex32(i, 1);
        }
    } else {
        // The iterator goes on referring to s, so s must live until the stepping is done. A
        // temporary argument, as in graphemeCount, lasts until the call returns.
        breaks->setText(s);
        breaks->first();
        for (int32_t pos = breaks->next(); pos != icu::BreakIterator::DONE && (limit == 0 || n < limit);
             pos = breaks->next()) {
            ++n;
            end = pos;
        }
    }
    if (clusters) *clusters = n;
    return static_cast<std::size_t>(end);
}

}  // namespace

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    // clusterEnd takes a limit of 0 as no limit, so without this line a count of 0 would give the
    // whole text.
    if (count == 0) return {};
    const icu::UnicodeString s = toIcu(utf8);
    const std::size_t end = clusterEnd(s, count, nullptr);
    return fromIcu(s.tempSubString(0, static_cast<int32_t>(end)));
}

std::size_t graphemeCount(std::string_view utf8) {
    if (utf8.empty()) return 0;
    std::size_t n = 0;
    clusterEnd(toIcu(utf8), 0, &n);
    return n;
}

namespace {

bool isWideScalar(UChar32 c) {
    // The emoji variation selector is itself a combining mark, but makes its whole cluster two
    // columns wide: U+2764 U+FE0F takes 2.
    if (c == 0xFE0F) return true;
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return true;
    return u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) != 0;
}

bool isZeroWidthScalar(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
            return true;
        default:
            return false;
    }
}

constexpr std::size_t tabWidth = 8;

std::size_t nextTabStop(std::size_t column) {
    // Moves on even from a stop: column 3 goes to 8, and column 8 to 16.
    return (column / tabWidth + 1) * tabWidth;
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t column = 0;
    // Plain ASCII, by far the most common text, needs no cluster breaking: every byte is a
    // cluster of its own except CR LF, and both of those are controls.
    bool ascii = true;
    for (char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80) {
            ascii = false;
            break;
        }
        if (b == '\t')
            column = nextTabStop(column);
        else if (b >= 0x20 && b != 0x7F)
            ++column;
    }
    if (ascii) return column;

    // When no scalar can join its neighbours (every one breaks as "Other" or a control), each
    // scalar is a cluster of its own, and a CR LF pair is as wide as its two controls: nothing.
    column = 0;
    const std::u32string scalars = decode(utf8);
    const auto mayJoin = [](char32_t c) {
        // Combining marks, joiners, regional indicators and Hangul syllables fall to the default,
        // so text holding any of them takes the slower path by clusters below.
        switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
            case U_GCB_OTHER:
            case U_GCB_CONTROL:
            case U_GCB_CR:
            case U_GCB_LF:
                return false;
            default:
                return true;
        }
    };
    if (std::none_of(scalars.begin(), scalars.end(), mayJoin)) {
        for (char32_t c : scalars) {
            const auto scalar = static_cast<UChar32>(c);
            if (c == U'\t')
                column = nextTabStop(column);
            else if (isWideScalar(scalar))
                column += 2;
            else if (!isZeroWidthScalar(scalar))
                ++column;
        }
        return column;
    }

    column = 0;
    const icu::UnicodeString s = toIcu(utf8);
    const auto add = [&](int32_t start, int32_t end) {
        // A tab is a cluster of its own. It is tested first because it is a control and would
        // otherwise add nothing.
        if (end - start == 1 && s.charAt(start) == u'\t') {
            column = nextTabStop(column);
            return;
        }
        bool visible = false;
        for (int32_t i = start; i < end; i = s.moveIndex32(i, 1)) {
            const UChar32 c = s.char32At(i);
            // One wide scalar settles the cluster, and returning at once keeps the rest from
            // adding more: a family emoji of several people joined by U+200D takes 2 columns, not
            // 2 for each person.
            if (isWideScalar(c)) {
                column += 2;
                return;
            }
            if (!isZeroWidthScalar(c)) visible = true;
        }
        // Added once for the cluster, however many visible scalars it has: "e" with U+0301 takes 1
        // column.
        if (visible) ++column;
    };
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks) {
        // Without an iterator each code point is treated as a cluster, so joined emoji count as
        // wider than they do above.
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) add(i, s.moveIndex32(i, 1));
        return column;
    }
    breaks->setText(s);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        add(start, end);
        start = end;
    }
    return column;
}

std::string nfc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted.
    const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
    // When ICU fails the text comes back uncomposed but still as valid UTF-8, and the caller is
    // not told.
    if (U_FAILURE(status)) return sanitize(utf8);
    icu::UnicodeString out = norm->normalize(toIcu(utf8), status);
    if (U_FAILURE(status)) return sanitize(utf8);
    return fromIcu(out);
}

std::string foldCase(std::string_view utf8) {
    std::u32string scalars = decode(utf8);
    // One scalar always gives one scalar, so "ß" stays "ß" and does not match "SS" in
    // equalsIgnoringCase.
    for (char32_t& c : scalars) c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    return encode(scalars);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Nothing is normalised here: a composed "é" and an "e" with U+0301 differ unless both went
    // through nfc first.
    return foldCase(a) == foldCase(b);
}

std::string toLower(std::string_view utf8) {
    icu::UnicodeString s = toIcu(utf8);
    // The root locale keeps the result independent of the user's language: "I" becomes "i" under a
    // Turkish locale too.
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

std::string toUpper(std::string_view utf8) {
    icu::UnicodeString s = toIcu(utf8);
    s.toUpper(icu::Locale::getRoot());
    return fromIcu(s);
}

bool isLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t c) {
    // Covers more than decimal digits: letter numbers such as "Ⅳ" and fractions such as "½" count
    // too.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool isControl(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

bool isFormat(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

bool isSpaceSeparator(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespace(char32_t c) {
    // Wider than isSpaceSeparator: tab and line feed are white space here, though their category
    // is control.
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace zumbrel::unicode
