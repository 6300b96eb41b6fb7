#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/Usage.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Reads the limit lines of Claude Code's usage report, text written for people:
//
//   Current session: 12.5% used · resets 3:30pm (America/Los_Angeles)
//   Current week (all models): 40% used · resets Jan 2 at 9am (Europe/Berlin)
//   Current week (Sonnet only): 3% used
//
// One window per limit line, in the order of the lines, each reset time read in the zone its line
// names. Pure: text and the current time in, windows or one failure message out.
struct ClaudeUsageParser {
    struct Outcome {
        struct Parsed {
            std::vector<LimitWindow> windows;
            bool operator==(const Parsed&) const = default;
        };
        struct Failure {
            std::string message;
            bool operator==(const Failure&) const = default;
        };
        std::variant<Parsed, Failure> value;

        static Outcome parsed(std::vector<LimitWindow> windows) { return {Parsed{std::move(windows)}}; }
        static Outcome failure(std::string message) { return {Failure{std::move(message)}}; }
        bool operator==(const Outcome&) const = default;
    };

    // The window ids a report must have: "week-all".
    static const std::set<std::string>& requiredWindows();

    // Every line that begins with "Current " and holds a colon, or that holds "% used", is a limit
    // line; other lines are ignored. The first limit line that cannot be read fails the parse with
    // "Unrecognized limit line: <line>"; a report without a required window fails with "Missing
    // required limit(s): <ids sorted, joined by ", ">".
    static Outcome parse(std::string_view text, Time now);

    // One trimmed limit line as a window, or none when it does not have the form above, names an
    // unknown time zone or a reset time that cannot be read. The used percentage is clamped to 0...1.
    static std::optional<LimitWindow> window(std::string_view line, Time now);
};

// The reset times of the usage report, in these formats (Unicode date-pattern notation):
//   with a date: "MMM d 'at' h:mma", then "MMM d 'at' ha"   (Jan 2 at 9:30am, Jan 2 at 9am)
//   time only:   "h:mma", then "ha"                          (3:30pm, 3pm)
//
// Read leniently, independent of the user's locale: the month is an English abbreviation or full
// name in any letter case ("jan", "JAN", "January"); "at" and "am"/"pm" in any letter case; a run
// of spaces or tabs wherever the format has a blank, and optionally blanks before "am"/"pm"; the
// day 1 to 31 (and existing in that month), the hour 1 to 12, the minutes two digits 00 to 59. The
// whole text (trimmed of spaces and tabs) must be consumed.
struct ClaudeDates {
    static constexpr std::array<std::string_view, 2> dateFormats = {"MMM d 'at' h:mma", "MMM d 'at' ha"};
    static constexpr std::array<std::string_view, 2> timeFormats = {"h:mma", "ha"};

    // The next reset written as `text` in `zone`, seen at `now`:
    //  - a date is taken in the year of `now` in the zone; when that is more than a day before `now`,
    //    in the next year instead;
    //  - a time alone is that time on the day of `now` in the zone when it is later than `now`, else
    //    the same time on the next day.
    // A wall time skipped by a clock change becomes the first existing moment after it; a repeated
    // wall time is its first occurrence. None when the text is in none of the formats.
    static std::optional<Time> resetDate(std::string_view text, const TimeZone& zone, Time now);
};

}  // namespace zumbrel
