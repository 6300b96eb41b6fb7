/*
 * Compares the wording of times and of limit-window captions with tables of expected strings. Case
 * structs hold the inputs and expected texts, and a parameterised test runs once for each entry.
 * The reference moment is passed in as a fixed value, so results don't depend on when the tests
 * run. Locale and time zone are arguments too, except in one test that sets environment variables
 * through a scoped guard and restores them afterwards. Caption cases build their windows through
 * one helper, which fixes the fields that no case varies.
 */
#include <gtest/gtest.h>

#include <date/date.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/TimeText.hpp"

namespace zumbrel {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// 14 March 2027, 09:26:53 UTC. The span tests measure from here, so only the distance to this
// moment matters to them.
const Time now = Time{date::sys_days{date::year{2027} / 3 / 14}} + hours{9} + minutes{26} + seconds{53};

struct SpanCase {
    // A distance from `now`, whose direction the test chooses: `ago` subtracts it, `compact` and
    // `duration` add it. A negative value therefore lies in the future for the first and in the
    // past for the other two.
    long long seconds;
    std::string expected;
};

class TimeTextAgo : public testing::TestWithParam<SpanCase> {};

TEST_P(TimeTextAgo, CountsWholeUnitsBackFromNow) {
    EXPECT_EQ(TimeText::ago(now - seconds{GetParam().seconds}, now), GetParam().expected);
}

// The cases sit on both sides of each unit's threshold. Units are cut off, not rounded: 10 ×
// 86,400 − 1 seconds is one second short of ten days and reads "9d ago". A moment 30 seconds in
// the future still reads "just now".
INSTANTIATE_TEST_SUITE_P(TimeText, TimeTextAgo,
                         testing::Values(SpanCase{59, "just now"}, SpanCase{60, "1m ago"}, SpanCase{3'599, "59m ago"},
                                         SpanCase{3'600, "1h ago"}, SpanCase{86'399, "23h ago"},
                                         SpanCase{86'400, "1d ago"}, SpanCase{-30, "just now"},
                                         SpanCase{0, "just now"}, SpanCase{10 * 86'400 - 1, "9d ago"}));

class TimeTextCompact : public testing::TestWithParam<SpanCase> {};

TEST_P(TimeTextCompact, IsTightAndNeverBelowOneMinute) {
    EXPECT_EQ(TimeText::compact(now + seconds{GetParam().seconds}, now), GetParam().expected);
}

// Minutes are cut off, so 119 seconds is "1m", but hours and days round to the nearest: 5,399
// seconds is "1h" and 5,400, an hour and a half, is "2h". Days take over at 48 hours, so 172,799
// seconds rounds to "48h" while 172,800 is "2d". Two and a half days, 216,000 seconds, rounds up
// to "3d".
INSTANTIATE_TEST_SUITE_P(TimeText, TimeTextCompact,
                         testing::Values(SpanCase{-5, "1m"}, SpanCase{0, "1m"}, SpanCase{30, "1m"}, SpanCase{119, "1m"},
                                         SpanCase{120, "2m"}, SpanCase{3'599, "59m"}, SpanCase{5'399, "1h"},
                                         SpanCase{5'400, "2h"}, SpanCase{172'799, "48h"}, SpanCase{172'800, "2d"},
                                         SpanCase{216'000, "3d"}, SpanCase{215'999, "2d"}));

class TimeTextDuration : public testing::TestWithParam<SpanCase> {};

TEST_P(TimeTextDuration, SpellsHoursAndMinutes) {
    EXPECT_EQ(TimeText::duration(now + seconds{GetParam().seconds}, now), GetParam().expected);
}

// Below two days both hours and minutes are cut off: 5,430 seconds is 1 h 30 m 30 s, and the last
// 30 seconds are dropped. A zero minute part is still written, as in "1h 0m". From 172,800 seconds
// on, only days remain, rounded to the nearest.
INSTANTIATE_TEST_SUITE_P(TimeText, TimeTextDuration,
                         testing::Values(SpanCase{59, "under a minute"}, SpanCase{-600, "under a minute"},
                                         SpanCase{60, "1m"}, SpanCase{3'600, "1h 0m"}, SpanCase{5'430, "1h 30m"},
                                         SpanCase{172'799, "47h 59m"}, SpanCase{172'800, "2d"},
                                         SpanCase{216'000, "3d"}));

// Guards against rounding to whole seconds before a unit is chosen. One microsecond short of 1 h
// 30 m would then become 5,400 seconds, and `compact` would give "2h" instead of "1h".
TEST(TimeTextSpans, FractionsOfASecondDoNotReachTheNextUnit) {
    const auto almostAMinute = seconds{60} - std::chrono::microseconds{1};
    EXPECT_EQ(TimeText::ago(now - almostAMinute, now), "just now");
    EXPECT_EQ(TimeText::duration(now + almostAMinute, now), "under a minute");
    EXPECT_EQ(TimeText::compact(now + hours{1} + minutes{30} - std::chrono::microseconds{1}, now), "1h");
}

// The distance between the two ends is about twice what a signed 64-bit count of microseconds can
// hold. The expected 106751991 days is the largest such count, 2^63 − 1, in whole days, so the
// difference has to stop at that limit. A wrapped difference would change sign and give the wrong
// text.
TEST(TimeTextSpans, DatesAtTheEndsOfTimeGiveATextInsteadOfOverflowing) {
    const Time earliest = Time::min();
    const Time latest = Time::max();
    EXPECT_EQ(TimeText::ago(earliest, latest), "106751991d ago");
    EXPECT_EQ(TimeText::ago(latest, earliest), "just now");
    EXPECT_EQ(TimeText::compact(earliest, latest), "1m");
    EXPECT_EQ(TimeText::compact(latest, earliest), "106751991d");
    EXPECT_EQ(TimeText::duration(earliest, latest), "under a minute");
    EXPECT_EQ(TimeText::duration(latest, earliest), "106751991d");
}

// Clock readings, in a zone behind UTC. `now` is Tuesday 5 January 2027, 10:00 in New York (15:00 UTC).
const char* const zone = "America/New_York";

// Takes a New York wall-clock time in January 2027 and gives the instant. The hour may pass 24
// after the shift and simply runs into the next UTC day: day 5 at 21:30 becomes 26:30, which is
// 02:30 UTC on the 6th.
Time newYork(unsigned day, int hour, int minute) {
    // Eastern Standard Time, five hours behind UTC, all of January.
    return Time{date::sys_days{date::year{2027} / 1 / day}} + hours{hour + 5} + minutes{minute};
}

const Time tuesdayMorning = newYork(5, 10, 0);

struct ClockCase {
    const char* what;
    Time date;
    std::string enUS;
    std::string enGB;
    std::string deDE;
};

class TimeTextClock : public testing::TestWithParam<ClockCase> {};

// A date on the same local day gives the time alone. One at least six times 24 hours ahead gives
// day and month, and the others, past ones included, give weekday and time. The limit is measured
// in elapsed time, not calendar days: from Tuesday 10:00, Monday the 11th at 09:59:59 still reads
// "Mon 09:59", and one second later it is "11 Jan".
TEST_P(TimeTextClock, ReadsInTheLocaleAndZoneGiven) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TimeText::clock(c.date, tuesdayMorning, "en_US", zone), c.enUS);
    EXPECT_EQ(TimeText::clock(c.date, tuesdayMorning, "en_GB", zone), c.enGB);
    EXPECT_EQ(TimeText::clock(c.date, tuesdayMorning, "de_DE", zone), c.deDE);
}

// ICU puts a narrow no-break space (U+202F) between the time and "PM" in en_US.
INSTANTIATE_TEST_SUITE_P(
    TimeText, TimeTextClock,
    testing::Values(
        ClockCase{"today", newYork(5, 15, 45), "3:45\u202FPM", "15:45", "15:45"},
        ClockCase{"today, already past", newYork(5, 0, 5), "12:05\u202FAM", "00:05", "00:05"},
        ClockCase{"today here, tomorrow in UTC", newYork(5, 21, 30), "9:30\u202FPM", "21:30", "21:30"},
        ClockCase{"tomorrow here, today in UTC", newYork(6, 0, 30), "Wed 12:30\u202FAM", "Wed 00:30", "Mi., 00:30"},
        ClockCase{"five days ahead", newYork(10, 15, 45), "Sun 3:45\u202FPM", "Sun 15:45", "So., 15:45"},
        ClockCase{"a second short of six days", newYork(11, 10, 0) - seconds{1}, "Mon 9:59\u202FAM", "Mon 09:59",
                  "Mo., 09:59"},
        ClockCase{"six days ahead", newYork(11, 10, 0), "Jan 11", "11 Jan", "11. Jan."},
        ClockCase{"seven days ahead", newYork(12, 15, 45), "Jan 12", "12 Jan", "12. Jan."},
        ClockCase{"yesterday", newYork(4, 15, 45), "Mon 3:45\u202FPM", "Mon 15:45", "Mo., 15:45"},
        ClockCase{"a month ago", newYork(1, 8, 0) - date::days{25}, "Mon 8:00\u202FAM", "Mon 08:00",
                  "Mo., 08:00"}));

TEST(TimeTextClockDay, IsJudgedInTheZoneGiven) {
    // 01:00 UTC on Wednesday is still Tuesday evening in New York, and already Wednesday in UTC.
    const Time lateTuesday = newYork(5, 20, 0);
    const Time wednesdayMorningUTC = newYork(6, 9, 0);  // 14:00 UTC on Wednesday
    // In New York the two instants fall on the 5th and the 6th, so the weekday is needed. In UTC
    // both fall on the 6th, so the time stands alone.
    EXPECT_EQ(TimeText::clock(wednesdayMorningUTC, lateTuesday, "en_GB", zone), "Wed 09:00");
    EXPECT_EQ(TimeText::clock(wednesdayMorningUTC, lateTuesday, "en_GB", "UTC"), "14:00");
}

// Sets an environment variable, or removes it when the value is null, until the end of the scope.
// The environment belongs to the whole process, so no other thread may use it meanwhile.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because `setenv` or `unsetenv` may invalidate
        // the pointer that `getenv` returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after a later change.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Not copied, so the name must outlive this object; the string literals used here do.
    const char* name_;
    // Empty when the variable did not exist before, so that the destructor removes it instead of
    // leaving it set to an empty text.
    std::optional<std::string> old_;
};

TEST(TimeTextClockDay, TheUsersReadingTakesTheTimeLocaleAndTheMachinesZone) {
    // LC_ALL outranks LC_TIME, so a value inherited from the machine running the tests would
    // decide the locale.
    const ScopedVariable all("LC_ALL", nullptr);
    const ScopedVariable time("LC_TIME", "de_DE.UTF-8");
    // Differs from LC_TIME on purpose: the German "So." below shows that LC_TIME wins over LANG.
    const ScopedVariable lang("LANG", "en_US.UTF-8");
    const ScopedVariable tz("TZ", zone);
    // This instant is 02:30 UTC on the 6th, so a plain "21:30" shows that TZ decides both the hour
    // and the day.
    EXPECT_EQ(TimeText::clock(newYork(5, 21, 30), tuesdayMorning), "21:30");
    EXPECT_EQ(TimeText::clock(newYork(10, 15, 45), tuesdayMorning), "So., 15:45");
}

struct LocaleCase {
    // `nullopt` stands for a variable that is not set.
    std::optional<std::string_view> lcAll;
    std::optional<std::string_view> lcTime;
    std::optional<std::string_view> lang;
    std::string expected;
};

class TimeTextLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(TimeTextLocale, FollowsThePosixOrderOfVariables) {
    const auto& c = GetParam();
    EXPECT_EQ(TimeText::timeLocaleFrom(c.lcAll, c.lcTime, c.lang), c.expected);
}

// The first variable that counts decides, even when it is "C", which gives en_US_POSIX although
// LC_TIME names German. The encoding after the dot is dropped, while a modifier is kept in upper
// case: "de_DE.UTF-8@euro" becomes "de_DE_EURO".
INSTANTIATE_TEST_SUITE_P(
    TimeText, TimeTextLocale,
    testing::Values(LocaleCase{"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "en_GB"},
                    LocaleCase{std::nullopt, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
                    LocaleCase{"", "", "fr_FR.UTF-8", "fr_FR"},
                    LocaleCase{std::nullopt, std::nullopt, std::nullopt, "en_US_POSIX"},
                    LocaleCase{"C", "de_DE.UTF-8", std::nullopt, "en_US_POSIX"},
                    LocaleCase{std::nullopt, "C.UTF-8", std::nullopt, "en_US_POSIX"},
                    LocaleCase{std::nullopt, std::nullopt, "POSIX", "en_US_POSIX"},
                    LocaleCase{std::nullopt, "de_DE.UTF-8@euro", std::nullopt, "de_DE_EURO"}));

// Only id, group, label and kind vary between the caption cases; the other arguments stay the same
// throughout.
LimitWindow window(std::string id, std::optional<std::string> group, std::string label, LimitWindow::Kind kind) {
    return LimitWindow::make(std::move(id), std::move(group), std::move(label), 0.5, std::nullopt, std::nullopt, kind);
}

struct CaptionCase {
    const char* what;
    LimitWindow window;
    std::string expected;
};

using Kind = LimitWindow::Kind;

class TimeTextHeroLabel : public testing::TestWithParam<CaptionCase> {};

TEST_P(TimeTextHeroLabel, IsUpperCase) {
    SCOPED_TRACE(GetParam().what);
    EXPECT_EQ(TimeText::heroLabel(GetParam().window), GetParam().expected);
}

// In "A and B Models" the word "Models" goes and " and " becomes "+", giving "A+B · WEEK". The
// group "codex" is left out, but only in that exact spelling. Upper-casing must handle whole
// strings, since ß becomes SS and the ligature becomes FI: the last label grows from 12 to 14
// characters.
INSTANTIATE_TEST_SUITE_P(
    TimeText, TimeTextHeroLabel,
    testing::Values(
        CaptionCase{"all models", window("week-all", std::nullopt, "Weekly", Kind::longWindow), "WEEK · ALL MODELS"},
        CaptionCase{"grouped long window", window("week", "A and B Models", "Weekly", Kind::longWindow),
                    "A+B · WEEK"},
        CaptionCase{"group codex", window("5h", "codex", "5-hour limit", Kind::shortWindow), "5-HOUR LIMIT"},
        CaptionCase{"group codex, long", window("week", "codex", "Weekly", Kind::longWindow), "WEEK"},
        CaptionCase{"group Codex is not codex", window("week", "Codex", "Weekly", Kind::longWindow),
                    "CODEX · WEEK"},
        CaptionCase{"short window keeps its label", window("session", std::nullopt, "Session", Kind::shortWindow),
                    "SESSION"},
        CaptionCase{"full case mapping", window("s", std::nullopt, "Straße (ﬁne)", Kind::model), "STRASSE (FINE)"}));

// A tile's caption, and the key word it keeps when too narrow for all of it.
struct TileCase {
    const char* what;
    LimitWindow window;
    std::string caption;
    // The part after " · ", or `nullopt` when the caption has only one part.
    std::optional<std::string> keyWord;
};

class TimeTextTileLabel : public testing::TestWithParam<TileCase> {};

TEST_P(TimeTextTileLabel, KeepsItsCaseAndItsKeyWord) {
    SCOPED_TRACE(GetParam().what);
    EXPECT_EQ(TimeText::tileLabel(GetParam().window), GetParam().caption);
    EXPECT_EQ(TimeText::tileKeyWord(GetParam().window), GetParam().keyWord);
}

// A model window with a name in parentheses shows that name and ignores its group. Otherwise the
// group, shortened, comes before the unchanged label: "Opus MODELS and Sonnet Models" loses both
// "models" and becomes "Opus+Sonnet". Unlike the upper-case label, "Weekly" is not cut to "Week"
// here.
INSTANTIATE_TEST_SUITE_P(
    TimeText, TimeTextTileLabel,
    testing::Values(
        TileCase{"model named", window("opus", "Claude models", "Weekly (Opus)", Kind::model), "Week · Opus", "Opus"},
        TileCase{"model unnamed, grouped", window("m", "Opus models", "Weekly", Kind::model), "Opus · Weekly",
                 "Weekly"},
        TileCase{"model unnamed, no group", window("m", std::nullopt, "Weekly", Kind::model), "Weekly", std::nullopt},
        TileCase{"parentheses outside a model window", window("w", std::nullopt, "Weekly (Opus)", Kind::longWindow),
                 "Weekly (Opus)", std::nullopt},
        TileCase{"group codex", window("5h", "codex", "5-hour limit", Kind::shortWindow), "5-hour limit",
                 std::nullopt},
        TileCase{"a window of a group keeps its own name", window("day", "Gemini Pro models", "Day", Kind::shortWindow),
                 "Gemini Pro · Day", "Day"},
        TileCase{"' models' in any case, every occurrence",
                 window("w", "Opus MODELS and Sonnet Models", "Weekly", Kind::longWindow), "Opus+Sonnet · Weekly",
                 "Weekly"},
        TileCase{"' and ' only in lower case", window("w", "A AND B", "Weekly", Kind::longWindow), "A AND B · Weekly",
                 "Weekly"},
        TileCase{"every ' and '", window("w", "A and B and C", "5h", Kind::shortWindow), "A+B+C · 5h", "5h"}));

struct ModelCase {
    std::string label;
    std::optional<std::string> expected;
};

// Names the case by its label in the test's name.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << '"' << c.label << '"'; }

class TimeTextModel : public testing::TestWithParam<ModelCase> {};

TEST_P(TimeTextModel, IsTheFirstParenthesisedRun) {
    EXPECT_EQ(TimeText::model(window("m", std::nullopt, GetParam().label, Kind::model)), GetParam().expected);
}

// A run goes from an opening parenthesis to the next closing one, so "((Opus)" yields "(Opus". An
// empty pair is skipped and the search goes on, which is why "() (Opus)" finds "Opus". Without a
// closing parenthesis there is no model.
INSTANTIATE_TEST_SUITE_P(TimeText, TimeTextModel,
                         testing::Values(ModelCase{"Weekly (Opus) (Sonnet)", "Opus"}, ModelCase{"()", std::nullopt},
                                         ModelCase{"Weekly", std::nullopt}, ModelCase{"() (Opus)", "Opus"},
                                         ModelCase{"Weekly (Opus", std::nullopt}, ModelCase{"((Opus)", "(Opus"},
                                         ModelCase{"(GPT-5 Codex)", "GPT-5 Codex"}));

}  // namespace
}  // namespace zumbrel
