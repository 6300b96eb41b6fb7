/*
 * Fixes the text form of stored dates: StoredDate::format() writes UTC with exactly three
 * millisecond digits, and parse() reads that form plus other fraction lengths and zone offsets,
 * giving nullopt for malformed text. The helpers at() and epochPlus() build instants from a
 * calendar day or from a distance to 1970. The last test joins both directions, since formatting
 * rounds and parsing can only return the rounded instant.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// A year/month/day expression converts to sys_days by itself, so callers can write 2024y / May / 1
// directly.
Time at(sys_days day, microseconds sinceMidnight = 0us) {
    return Time{day} + sinceMidnight;
}

Time epochPlus(microseconds us) {
    return Time{us};
}

TEST(StoredDateFormat, UtcWithThreeMillisecondDigits) {
    // Rounding happens before the split into fields: 999.6 ms in the last second of 2024 rounds to
    // 1,000 ms and carries through to the new year. Years below 1000 are padded to four digits.
    const std::vector<std::pair<Time, std::string>> cases = {
        {epochPlus(0us), "1970-01-01T00:00:00.000Z"},
        {at(2024y / May / 1, 12h + 34min + 56s + 789ms), "2024-05-01T12:34:56.789Z"},
        {at(2024y / February / 29, 23h + 59min + 59s + 5ms), "2024-02-29T23:59:59.005Z"},
        {at(2024y / December / 31, 23h + 59min + 59s + 999ms + 600us), "2025-01-01T00:00:00.000Z"},
        {at(999y / January / 2), "0999-01-02T00:00:00.000Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(StoredDate::format(time), text);
}

// The sign decides the direction of a half: 1,500 µs becomes 2 ms, and -1,500 µs becomes -2 ms,
// which reads as 59.998 of the last minute of 1969. Rounding to even would turn 2,500 µs into 2 ms
// instead of 3.
TEST(StoredDateFormat, HalvesRoundAwayFromNineteenSeventy) {
    const std::vector<std::pair<microseconds, std::string>> cases = {
        {1499us, "1970-01-01T00:00:00.001Z"},
        {1500us, "1970-01-01T00:00:00.002Z"},  // halfway: the later millisecond
        {2500us, "1970-01-01T00:00:00.003Z"},  // not to even
        {499us, "1970-01-01T00:00:00.000Z"},
        {-499us, "1970-01-01T00:00:00.000Z"},
        {-500us, "1969-12-31T23:59:59.999Z"},  // halfway before 1970: the earlier millisecond
        {-1499us, "1969-12-31T23:59:59.999Z"},
        {-1500us, "1969-12-31T23:59:59.998Z"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(StoredDate::format(epochPlus(offset)), text) << offset.count();
}

TEST(StoredDateFormat, DatesBefore1970) {
    // Before 1970 the split must floor, not truncate: -1,001 ms is second -2 plus 999 ms, so
    // 23:59:58.999. Truncation would leave a negative fraction. The 1600 row also needs the
    // 400-year leap rule.
    const std::vector<std::pair<Time, std::string>> cases = {
        {epochPlus(-1ms), "1969-12-31T23:59:59.999Z"},
        {epochPlus(-1s), "1969-12-31T23:59:59.000Z"},
        {epochPlus(-1001ms), "1969-12-31T23:59:58.999Z"},
        {epochPlus(-24h), "1969-12-31T00:00:00.000Z"},
        {at(1900y / January / 1, 6h + 250ms), "1900-01-01T06:00:00.250Z"},
        {at(1600y / February / 29, 1s - 1ms), "1600-02-29T00:00:00.999Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(StoredDate::format(time), text);
}

TEST(StoredDateParse, ReadsMillisecondsOrNoneAndOffsets) {
    const Time noon = at(2024y / May / 1, 12h + 34min + 56s);
    // An offset is subtracted to reach UTC: 14:34 at +02:00 and 07:04 at -05:30 are both 12:34,
    // and +12:00 moves the date back a day. Fraction digits count from the left, so .7 is 700 ms,
    // not 7.
    const std::vector<std::pair<std::string, Time>> cases = {
        {"2024-05-01T12:34:56.789Z", noon + 789ms},
        {"2024-05-01T12:34:56Z", noon},
        {"2024-05-01T12:34:56.7Z", noon + 700ms},
        {"2024-05-01T12:34:56.123456Z", noon + 123456us},
        {"2024-05-01T12:34:56.123456789Z", noon + 123456us},  // beyond microseconds is dropped
        {"2024-05-01T14:34:56.789+02:00", noon + 789ms},
        {"2024-05-01T14:34:56+0200", noon},
        {"2024-05-01T07:04:56-05:30", noon},
        {"2024-05-01T12:34:56-00:00", noon},
        {"2024-05-02T00:34:56+12:00", noon},
        {"1969-12-31T23:59:59.999Z", epochPlus(-1ms)},
        {"1900-01-01T00:00:00Z", at(1900y / January / 1)},
    };
    for (const auto& [text, time] : cases) EXPECT_EQ(StoredDate::parse(text), time) << text;
}

TEST(StoredDateParse, MalformedTextsAreNone) {
    // The layout is strict: letter case, digit counts and the separators are fixed, and nothing
    // may stand before or after. Fields are range-checked as well, with February 29 tied to the
    // year, second 60 refused, and offsets limited to hours below 24 and minutes below 60.
    const std::vector<std::string> malformed = {
        "",
        "2024-05-01",
        "2024-05-01T12:34:56",              // no zone
        "2024-05-01 12:34:56Z",             // space for T
        "2024-05-01t12:34:56Z",
        "2024-05-01T12:34:56z",
        "2024-5-01T12:34:56Z",
        "24-05-01T12:34:56Z",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "2024-05-01T24:00:00Z",
        "2024-05-01T12:60:00Z",
        "2024-05-01T12:34:60Z",
        "2024-05-01T12:34:56.Z",
        "2024-05-01T12:34:56,789Z",
        "2024-05-01T12:34:56.1234567890Z",  // ten fraction digits
        "2024-05-01T12:34:56.789Zjunk",
        " 2024-05-01T12:34:56Z",
        "2024-05-01T12:34:56+2:00",
        "2024-05-01T12:34:56+02",
        "2024-05-01T12:34:56+24:00",
        "2024-05-01T12:34:56+02:60",
        "2024-05-01T12:34:56+02:00Z",
        "2024-05-01T12:34Z",
        "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-05-01T12:34:56Z",  // full-width digits
    };
    for (const auto& text : malformed) EXPECT_EQ(StoredDate::parse(text), std::nullopt) << text;
}

TEST(StoredDateRoundTrip, FormatThenParseGivesTheRoundedInstant) {
    // Two entries lie exactly halfway between milliseconds, the largest distance rounding can
    // cause.
    const std::vector<Time> times = {
        epochPlus(0us),
        at(2024y / May / 1, 12h + 34min + 56s + 789ms),
        at(2024y / May / 1, 12h + 34min + 56s + 789ms + 500us),
        epochPlus(-1500us),
        at(1900y / March / 1, 1ms),
        at(2999y / December / 31, 23h + 59min + 59s + 999ms),
    };
    for (const Time t : times) {
        const std::string text = StoredDate::format(t);
        const auto back = StoredDate::parse(text);
        // Stops the test before an empty result is dereferenced.
        ASSERT_TRUE(back) << text;
        // The count is in microseconds, so a remainder of zero means whole milliseconds, before
        // 1970 too.
        EXPECT_EQ(back->time_since_epoch().count() % 1000, 0) << text;
        EXPECT_LE(abs(*back - t), 500us) << text;
        // Once rounded, a date no longer drifts: writing it again gives the same text.
        EXPECT_EQ(StoredDate::format(*back), text);
    }
}

}  // namespace
}  // namespace zumbrel
