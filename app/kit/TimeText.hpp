#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/Usage.hpp"
#include "core/support/Time.hpp"

// The short texts the interface shows for times, durations and usage-limit windows. Every function
// is pure: the current time is passed in; only `clock` reads anything else (the user's locale and
// time zone, unless given). None fails.
namespace zumbrel::TimeText {

// How long ago `date` was: "just now" under a minute (a date in the future included), else whole
// minutes, hours or days followed by "m ago", "h ago", "d ago".
std::string ago(Time date, Time from);

// How long until `until`, tightly: minutes below an hour (at least "1m", so a reset that is due or
// past reads "1m"), rounded hours below 48 hours, else rounded days ("45m", "3h", "2d").
std::string compact(Time until, Time from);

// How long until `until`: "under a minute", whole minutes below an hour, hours and minutes below
// 48 hours ("3h 12m"), else rounded days ("2d").
std::string duration(Time until, Time from);

// `date` as a clock reading in the locale and time zone given: the time of day when it falls on
// the same calendar day as `now`; else the abbreviated weekday and time when it is less than six
// days ahead (or in the past); else the abbreviated month and day. `locale` is an ICU or POSIX
// locale name ("de_DE", "en_US.UTF-8"), `zone` a time-zone database name ("Europe/Berlin"); a zone
// ICU doesn't know counts as UTC.
std::string clock(Time date, Time now, std::string_view locale, std::string_view zone);
// The same in the user's locale for times (`userTimeLocale`) and this machine's time zone.
std::string clock(Time date, Time now);

// `date` as the system's formatter writes a moment: the medium date, or a relative day ("today",
// "yesterday") where one applies, then the short time; lower-cased with the root locale
// ("today, 9:30 am", "mar 2, 2026, 4:05 pm"). `locale` and `zone` as for `clock`.
std::string relativeDateTime(Time date, std::string_view locale, std::string_view zone);
// The same in the user's locale for times and this machine's time zone.
std::string relativeDateTime(Time date);

// The locale the user chose for times: the first of $LC_ALL, $LC_TIME and $LANG that is set and
// not empty, as an ICU locale name; "C" and "POSIX" (and no setting at all) are "en_US_POSIX".
std::string userTimeLocale();
// The same rule over given values of those three variables.
std::string timeLocaleFrom(std::optional<std::string_view> lcAll, std::optional<std::string_view> lcTime,
                           std::optional<std::string_view> lang);

// The upper-case caption of the card's main window: "Week · All models" for the window "week-all",
// "Week" for another long window, else its label; after the group's prefix.
std::string heroLabel(const LimitWindow& window);

// The caption of a window tile: "Week · " and the model for a per-model window that names one,
// else the group's prefix and the label.
std::string tileLabel(const LimitWindow& window);
// What a tile too narrow for its whole caption keeps of it: the model of a per-model window that
// names one, else the window's own label when a group's prefix stands before it (the tiles of a
// card share their group, which the card's main window names already); none when the caption has
// nothing before its key word.
std::optional<std::string> tileKeyWord(const LimitWindow& window);

// The model a label names in parentheses: the text inside the first pair holding at least one
// character; none without one.
std::optional<std::string> model(const LimitWindow& window);

}  // namespace zumbrel::TimeText
