/*
 * Runs tables of text through three steps that read Claude's usage output: a reset phrase into an
 * instant, one limit line into a LimitWindow, and a whole report into an Outcome. Each table
 * passes its own fixed now and gives expected instants in UTC, so the results don't depend on the
 * machine's clock or time zone. The later tables build on the first one's rules: a line whose
 * reset phrase can't be read is no window, and a report that holds such a line fails as a whole.
 */
#include <gtest/gtest.h>

#include "core/providers/claude/ClaudeUsageParser.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

using Outcome = ClaudeUsageParser::Outcome;
using Kind = LimitWindow::Kind;

// Throws on text it can't parse, so a mistyped date in a table stops the test with that text
// instead of passing for a missing date.
Time utc(const char* text) {
    const auto t = StoredDate::parse(text);
    if (!t) throw std::invalid_argument(text);
    return *t;
}

// Stands between the used part and the reset part of a limit line. It is a std::string so that the
// rows can join it to literals with +.
const std::string dot = "\u00b7";

// The phrase is a wall-clock time in the row's zone. For example, 2025-03-09T12:00Z is 5am in Los
// Angeles, already on summer time, so "3:30pm" is still ahead and gives 22:30Z, while "4am" has
// passed and gives 11:00Z the next day. The day is the zone's too: 16:00Z on 1 June is 1am on 2
// June in Tokyo, so "11pm" means 14:00Z on 2 June.
TEST(ClaudeDates, ResetTimes) {
    struct Case {
        std::string name;
        std::string text;
        std::string zone;
        std::string now;  // UTC
        // std::nullopt means that the phrase must be refused.
        std::optional<std::string> expected;  // UTC
    };
    // A date keeps this year up to and including 24 hours back: at 12:00Z on 10 May, "May 9 at
    // 12pm" stays in 2025, while "May 9 at 11am", 25 hours back, becomes 2026. In New York, 2:30am
    // on 10 March 2024 doesn't exist and becomes 3:00am (07:00Z), not 3:30am. 1:30am on 3 November
    // occurs twice, and the first one, still on summer time, is 05:30Z.
    const Case cases[] = {
        // Time only: today when still ahead, else tomorrow.
        {"h:mma later today", "3:30pm", "America/Los_Angeles", "2025-03-09T12:00:00Z", "2025-03-09T22:30:00Z"},
        {"ha later today", "3pm", "America/Los_Angeles", "2025-03-09T12:00:00Z", "2025-03-09T22:00:00Z"},
        {"already past today", "4am", "America/Los_Angeles", "2025-03-09T12:00:00Z", "2025-03-10T11:00:00Z"},
        {"equal to now moves a day", "3:30pm", "UTC", "2025-06-01T15:30:00Z", "2025-06-02T15:30:00Z"},
        {"a moment before", "3:30pm", "UTC", "2025-06-01T15:29:59.999Z", "2025-06-01T15:30:00Z"},
        {"midnight", "12am", "UTC", "2025-06-01T15:30:00Z", "2025-06-02T00:00:00Z"},
        {"noon", "12:00pm", "UTC", "2025-06-01T09:00:00Z", "2025-06-01T12:00:00Z"},
        {"day of now in the zone", "11pm", "Asia/Tokyo", "2025-06-01T16:00:00Z", "2025-06-02T14:00:00Z"},
        // Lenient reading.
        {"upper case with a blank", "3:30 PM", "UTC", "2025-06-01T09:00:00Z", "2025-06-01T15:30:00Z"},
        {"mixed case", "3Pm", "UTC", "2025-06-01T09:00:00Z", "2025-06-01T15:00:00Z"},
        {"surrounding blanks", " \t3:30pm\t ", "UTC", "2025-06-01T09:00:00Z", "2025-06-01T15:30:00Z"},
        {"month and at in any case", "JAN 2 AT 9am", "UTC", "2024-12-31T12:00:00Z", "2025-01-02T09:00:00Z"},
        {"whole month name, runs of blanks", "january  2\tat 9:05am", "UTC", "2024-12-31T12:00:00Z",
         "2025-01-02T09:05:00Z"},
        // Dates: this year unless more than a day ago.
        {"MMM d 'at' h:mma", "Mar 14 at 9:30am", "America/Los_Angeles", "2025-03-09T12:00:00Z",
         "2025-03-14T16:30:00Z"},
        {"MMM d 'at' ha", "Mar 14 at 9am", "America/Los_Angeles", "2025-03-09T12:00:00Z", "2025-03-14T16:00:00Z"},
        {"year roll-over", "Jan 2 at 9am", "UTC", "2024-12-31T12:00:00Z", "2025-01-02T09:00:00Z"},
        {"a few hours ago stays", "May 10 at 9am", "UTC", "2025-05-10T12:00:00Z", "2025-05-10T09:00:00Z"},
        {"just under a day ago stays", "May 9 at 1pm", "UTC", "2025-05-10T12:00:00Z", "2025-05-09T13:00:00Z"},
        {"exactly a day ago stays", "May 9 at 12pm", "UTC", "2025-05-10T12:00:00Z", "2025-05-09T12:00:00Z"},
        {"more than a day ago is next year", "May 9 at 11am", "UTC", "2025-05-10T12:00:00Z",
         "2026-05-09T11:00:00Z"},
        {"year of now in the zone", "Jan 1 at 9am", "Asia/Tokyo", "2024-12-31T23:30:00Z", "2025-01-01T00:00:00Z"},
        {"29 February of the next leap year", "Feb 29 at 9am", "UTC", "2027-12-01T00:00:00Z",
         "2028-02-29T09:00:00Z"},
        // Clock changes in New York: 2024-03-10 skips 2:00-3:00, 2024-11-03 repeats 1:00-2:00.
        {"skipped time moves to the next existing time", "2:30am", "America/New_York", "2024-03-10T05:00:00Z",
         "2024-03-10T07:00:00Z"},
        {"skipped time in a date", "Mar 10 at 2:30am", "America/New_York", "2024-03-01T00:00:00Z",
         "2024-03-10T07:00:00Z"},
        {"repeated time is its first occurrence", "1:30am", "America/New_York", "2024-11-03T04:00:00Z",
         "2024-11-03T05:30:00Z"},
        {"repeated time in a date", "Nov 3 at 1:30am", "America/New_York", "2024-11-01T00:00:00Z",
         "2024-11-03T05:30:00Z"},
        // Not a reset time.
        {"no am/pm", "3:30", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"24-hour clock", "15:30pm", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"hour 0", "0am", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"one-digit minutes", "3:7pm", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"minute 60", "3:60pm", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"huge hour", "99999999999999999999999pm", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"day that never exists", "Feb 30 at 9am", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"day 32", "Jan 32 at 9am", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"unknown month", "Foo 2 at 9am", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"month running on", "Janx 2 at 9am", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"text after the time", "Jan 2 at 9am UTC", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"words", "in 3 hours", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
        {"empty", "  ", "UTC", "2025-06-01T09:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.text);
        const auto expected = c.expected ? std::optional<Time>(utc(c.expected->c_str())) : std::nullopt;
        // Every zone in the table must be one that TimeZone::named finds, even in rows that expect
        // a refusal, because its result is dereferenced before the phrase is read.
        EXPECT_EQ(ClaudeDates::resetDate(c.text, *TimeZone::named(c.zone), utc(c.now.c_str())), expected);
    }
}

// Whole windows are compared, so a row checks id, label, share, reset, length and kind together. A
// reset that can't be read refuses the line; the window isn't kept without its reset.
TEST(ClaudeUsageParser, OneLine) {
    const Time now = utc("2025-03-09T12:00:00Z");
    // Far above the largest double, about 1.8e308, so a plain conversion would overflow; the row
    // still expects a share of 1.0.
    const std::string manyDigits(400, '9');
    struct Case {
        std::string line;
        std::optional<LimitWindow> expected;
    };
    // The percentage becomes a share held to 0...1: 12.5 gives 0.125 and 250 gives 1.0. The words
    // in brackets make the id, in lower case with hyphens, so "Sonnet only" gives
    // week-sonnet-only, but "all models" gives week-all and the plain label "Week". A session
    // lasts 18,000 s (5 hours), a week 604,800 s (7 days), and extra usage has no length.
    // Etc/GMT+5 is five hours behind UTC in spite of its sign, so 9am there is 14:00Z.
    const Case cases[] = {
        {"Current session: 12.5% used " + dot + " resets 3:30pm (America/Los_Angeles)",
         LimitWindow::make("session", std::nullopt, "Session", 0.125, utc("2025-03-09T22:30:00Z"), 18'000,
                           Kind::shortWindow)},
        {"Current week (all models): 100% used",
         LimitWindow::make("week-all", std::nullopt, "Week", 1.0, std::nullopt, 604'800, Kind::longWindow)},
        {"Current week (all models): 40% used " + dot + " resets Mar 14 at 9am (Etc/GMT+5)",
         LimitWindow::make("week-all", std::nullopt, "Week", 0.4, utc("2025-03-14T14:00:00Z"), 604'800,
                           Kind::longWindow)},
        {"Current week (Opus): 7% used " + dot + " resets Mar 14 at 9am (America/Argentina/Buenos_Aires)",
         LimitWindow::make("week-opus", std::nullopt, "Week (Opus)", 0.07, utc("2025-03-14T12:00:00Z"), 604'800,
                           Kind::model)},
        {"Current week (Sonnet only): 0% used",
         LimitWindow::make("week-sonnet-only", std::nullopt, "Week (Sonnet only)", 0.0, std::nullopt, 604'800,
                           Kind::model)},
        {"Current extra usage: 5% used",
         LimitWindow::make("extra-usage", std::nullopt, "Extra usage", 0.05, std::nullopt, std::nullopt,
                           Kind::model)},
        {"\t Current session: 3% used  ",
         LimitWindow::make("session", std::nullopt, "Session", 0.03, std::nullopt, 18'000, Kind::shortWindow)},
        // Out of range numbers end up in 0...1 without overflow.
        {"Current session: 250% used",
         LimitWindow::make("session", std::nullopt, "Session", 1.0, std::nullopt, 18'000, Kind::shortWindow)},
        {"Current session: " + manyDigits + "% used",
         LimitWindow::make("session", std::nullopt, "Session", 1.0, std::nullopt, 18'000, Kind::shortWindow)},
        {"Current session: 0." + std::string(400, '0') + "1% used",
         LimitWindow::make("session", std::nullopt, "Session", 0.0, std::nullopt, 18'000, Kind::shortWindow)},
        {"Current session: 0099.5% used",
         LimitWindow::make("session", std::nullopt, "Session", 0.995, std::nullopt, 18'000, Kind::shortWindow)},
        // Lines that do not fit.
        {"Current session: 1e400% used", std::nullopt},
        {"Current session: -5% used", std::nullopt},
        {"Current session: 5 % used", std::nullopt},
        {"Current session:5% used", std::nullopt},
        {"Current session: \u0665% used", std::nullopt},  // an Arabic-Indic digit
        {"Current session: 5% used " + dot + " resets 3:30pm (Mars/Olympus_Mons)", std::nullopt},
        {"Current session: 5% used " + dot + " resets 3:30pm", std::nullopt},
        {"Current session: 5% used " + dot + " resets soon (UTC)", std::nullopt},
        {"Current session: 5% used " + dot + " resets 3:30pm (../../etc/passwd)", std::nullopt},
        {"Weekly: 5% used", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ClaudeUsageParser::window(c.line, now), c.expected);
    }
}

TEST(ClaudeUsageParser, WholeReports) {
    // The last day of the year, so "Jan 2" has to land in 2026. Berlin is one hour ahead of UTC in
    // winter, which makes 4pm 15:00Z and 9am 08:00Z.
    const Time now = utc("2025-12-31T12:00:00Z");
    const LimitWindow session =
        LimitWindow::make("session", std::nullopt, "Session", 0.2, utc("2025-12-31T15:00:00Z"), 18'000,
                          Kind::shortWindow);
    const LimitWindow week = LimitWindow::make("week-all", std::nullopt, "Week", 0.5, utc("2026-01-02T08:00:00Z"),
                                               604'800, Kind::longWindow);
    const LimitWindow sonnet = LimitWindow::make("week-sonnet-only", std::nullopt, "Week (Sonnet only)", 0.01,
                                                 std::nullopt, 604'800, Kind::model);
    struct Case {
        std::string name;
        std::string text;
        Outcome expected;
    };
    // In these rows a line has to parse if it starts with "Current" and has a colon, or if it says
    // "% used"; headings, hints and cost lines are passed over. One bad line fails the report,
    // even between good ones, and the message quotes it without its surrounding blanks. An
    // unreadable line is reported ahead of a missing limit: "Current status: fine? no" is the
    // failure although week-all is missing as well.
    const Case cases[] = {
        {"a report with headings, hints and blank lines",
         "\n  Settings:  Status   Config   Usage\n\n"
         "  Current session: 20% used " + dot + " resets 4pm (Europe/Berlin)\n"
         "  \n"
         "  Current week (all models): 50% used " + dot + " resets Jan 2 at 9am (Europe/Berlin)\n"
         "  Current week (Sonnet only): 1% used\n"
         "  Esc to cancel\n",
         Outcome::parsed({session, week, sonnet})},
        {"the week alone", "Current week (all models): 50% used " + dot + " resets Jan 2 at 9am (Europe/Berlin)",
         Outcome::parsed({week})},
        {"a % used line that does not start with Current",
         "Current week (all models): 50% used\nOpus this week: 5% used\nCurrent session: 1% used",
         Outcome::failure("Unrecognized limit line: Opus this week: 5% used")},
        {"a Current line with a colon that does not fit", "Current plan: Max\nCurrent week (all models): 5% used",
         Outcome::failure("Unrecognized limit line: Current plan: Max")},
        {"an unknown zone", "  Current week (all models): 50% used " + dot + " resets 9am (Nowhere/Land)  ",
         Outcome::failure("Unrecognized limit line: Current week (all models): 50% used " + dot +
                          " resets 9am (Nowhere/Land)")},
        {"a reset in no known format",
         "Current week (all models): 50% used " + dot + " resets next Tuesday (UTC)",
         Outcome::failure("Unrecognized limit line: Current week (all models): 50% used " + dot +
                          " resets next Tuesday (UTC)")},
        {"without the all-models week", "Current session: 20% used\nCurrent week (Sonnet only): 1% used",
         Outcome::failure("Missing required limit(s): week-all")},
        {"no limit lines at all", "Current status: fine? no\nEstimated cost: $0.00\n",
         Outcome::failure("Unrecognized limit line: Current status: fine? no")},
        {"nothing but text", "Estimated cost:        $0.0000\nTotal duration (API):  0s\n",
         Outcome::failure("Missing required limit(s): week-all")},
        {"empty", "", Outcome::failure("Missing required limit(s): week-all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeUsageParser::parse(c.text, now), c.expected);
    }
    // This id has to match the one given to the all-models week, because the "Missing required
    // limit(s)" failure names windows by it.
    EXPECT_EQ(ClaudeUsageParser::requiredWindows(), std::set<std::string>{"week-all"});
}

}  // namespace
}  // namespace zumbrel
