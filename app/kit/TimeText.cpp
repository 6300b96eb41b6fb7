/*
 * Turns instants and usage windows into short interface texts. Elapsed and remaining times are
 * worked out in whole microseconds and need no locale. Calendar texts go through ICU: the public
 * overloads settle on a locale and a zone, given or taken from the system, and hand them to
 * `clockText` or `relativeText`, which answer with an empty string when ICU fails. Captions put a
 * group's prefix before a label, unless the window names a model. The state kept between calls
 * here is a cache of clock patterns, one per thread.
 */
#include "app/kit/TimeText.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "app/model/ModelName.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/platform/Unicode.hpp"

namespace zumbrel::TimeText {

namespace {

// These units match the tick count of `Time`, which the code below reads as microseconds; a `Time`
// with another tick would make all the thresholds wrong.
constexpr std::int64_t second = 1'000'000;  // microseconds
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t hour = 3'600 * second;
constexpr std::int64_t day = 86'400 * second;

// later − earlier in microseconds, held at the ends of the range instead of overflowing.
std::int64_t difference(Time later, Time earlier) {
    std::int64_t result = 0;
    // After an overflow the wrapped result may have the wrong sign, so the direction is taken from
    // comparing the two instants themselves.
    if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &result)) {
        return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

// A non-negative amount in units, the fraction dropped.
std::int64_t truncated(std::int64_t amount, std::int64_t unit) { return amount / unit; }

// A non-negative amount in units, to the nearest whole number with halves rounded up.
std::int64_t rounded(std::int64_t amount, std::int64_t unit) {
    const std::int64_t whole = amount / unit;
    // With hours as the unit, 90 minutes leave a remainder of 30 and become 2, while 89 minutes
    // stay 1. Testing the remainder avoids adding half a unit to the amount, which could overflow
    // when `difference` has returned its maximum.
    return amount % unit >= unit - unit / 2 ? whole + 1 : whole;
}

icu::UnicodeString toIcu(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The three clock patterns of a locale, made once per thread: building a pattern generator reads
// much of the locale's data.
struct ClockPatterns {
    icu::UnicodeString time;        // hour and minute
    icu::UnicodeString weekdayTime; // abbreviated weekday, hour and minute
    icu::UnicodeString monthDay;    // abbreviated month and day
};

// The cache owns the patterns and the pointer stays good for the life of the calling thread, so it
// must not be handed to another one. Null means that ICU could not make them.
const ClockPatterns* clockPatterns(const icu::Locale& locale) {
    thread_local std::map<std::string, std::unique_ptr<ClockPatterns>> made;
    // This puts in an empty entry for a new locale. If building fails the entry stays empty, and
    // the next call tries again.
    auto& entry = made[locale.getName()];
    if (!entry) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) return nullptr;
        auto patterns = std::make_unique<ClockPatterns>();
        // In a skeleton, "j" stands for the hour as the locale prefers it, on a 12-hour or 24-hour
        // clock, so the pattern is not tied to either.
        patterns->time = generator->getBestPattern(u"jm", status);
        patterns->weekdayTime = generator->getBestPattern(u"EEEjm", status);
        patterns->monthDay = generator->getBestPattern(u"MMMd", status);
        // One check covers all three calls, because ICU functions do nothing once the status holds
        // an error.
        if (U_FAILURE(status)) return nullptr;
        entry = std::move(patterns);
    }
    return entry.get();
}

// ICU counts milliseconds in a double, so 1,500,000 microseconds become 1500.0.
UDate icuDate(Time t) { return static_cast<UDate>(t.time_since_epoch().count()) / 1000.0; }

// The day an instant falls on in the calendar's zone, as a Julian day number.
std::optional<std::int32_t> dayOf(icu::Calendar& calendar, Time t) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(icuDate(t), status);
    // A single running day number is enough to compare two dates, across the ends of months and
    // years too. The calendar is left standing at `t`, which is harmless because each use sets the
    // time first.
    const std::int32_t julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return julianDay;
}

std::string clockText(Time date, Time now, const icu::Locale& locale, const icu::TimeZone& zone) {
    const ClockPatterns* patterns = clockPatterns(locale);
    if (patterns == nullptr) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status)) return {};
    const auto dateDay = dayOf(*calendar, date);
    const auto today = dayOf(*calendar, now);
    // Month and day is the fallback; the tests below replace it for nearer dates. The same-day
    // test comes first, as a time later today would also pass the second one. 518,400 seconds are
    // six days: a date exactly that far ahead, if not on the same day, already gets month and day,
    // so a weekday name can't be confused with today's.
    const icu::UnicodeString* pattern = &patterns->monthDay;
    if (dateDay && today && *dateDay == *today) {
        pattern = &patterns->time;
    } else if (difference(date, now) < 518'400 * second) {
        pattern = &patterns->weekdayTime;
    }
    icu::SimpleDateFormat format(*pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership, hence `release`. The calendar also brings the zone with it;
    // without this the text would be in ICU's default zone.
    format.adoptCalendar(calendar.release());
    icu::UnicodeString text;
    format.format(icuDate(date), text);
    return fromIcu(text);
}

// This machine's zone: the core's reading of $TZ and /etc/localtime where ICU knows that zone by
// name, else ICU's own detection.
std::unique_ptr<icu::TimeZone> systemZone() {
    if (const TimeZone* current = TimeZone::current()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(current->name())));
        // For a name it doesn't know, ICU returns a special unknown zone that behaves like GMT,
        // not null. Without this comparison, such a machine would show GMT times instead of
        // falling back to ICU's own detection.
        if (*zone != icu::TimeZone::getUnknown()) return zone;
    }
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

std::string relativeText(Time date, const icu::Locale& locale, const icu::TimeZone& zone) {
    // ICU counts "today" and "yesterday" from the system's current time, since this function is
    // given no `now`.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMediumRelative, icu::DateFormat::kShort, locale));
    if (!format) return {};
    format->setTimeZone(zone);
    icu::UnicodeString text;
    format->format(icuDate(date), text);
    return fromIcu(text.toLower(icu::Locale::getRoot()));
}

// Unset gives none and set but empty gives an empty view. The view points into the process
// environment, so it must be used before that variable changes.
std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// `text` with every occurrence of `target` (compared scalar by scalar after case folding) removed.
std::string removingIgnoringCase(std::string_view text, std::u32string_view target) {
    // Works on whole scalars with simple case folding, which maps one scalar to one, so positions
    // in the text and in `target` advance together. `target` must not be empty, or the loop would
    // match without moving on.
    const std::u32string scalars = unicode::decode(text);
    std::u32string kept;
    std::size_t i = 0;
    while (i < scalars.size()) {
        // Too little text left means no match, and it also keeps `i + k` inside the string.
        bool found = scalars.size() - i >= target.size();
        for (std::size_t k = 0; found && k < target.size(); ++k) {
            found = u_foldCase(static_cast<UChar32>(scalars[i + k]), U_FOLD_CASE_DEFAULT) ==
                    u_foldCase(static_cast<UChar32>(target[k]), U_FOLD_CASE_DEFAULT);
        }
        if (found) {
            i += target.size();
        } else {
            kept.push_back(scalars[i++]);
        }
    }
    return unicode::encode(kept);
}

std::string replacingAll(std::string text, std::string_view target, std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    // The search resumes behind each match in the original text, so a replacement is never
    // searched itself. Here too `target` must not be empty.
    for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, from)) {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + target.size();
    }
    out.append(text, from);
    return out;
}

// The group's prefix of a window's captions, empty for none (and for the group "codex").
std::string groupPrefix(const LimitWindow& window) {
    if (!window.group || *window.group == "codex") return {};
    // "Alpha and Beta models" becomes "Alpha+Beta · ". The separator is part of the prefix, so
    // callers simply join it to a label, and an empty prefix leaves no stray dot.
    return replacingAll(removingIgnoringCase(*window.group, U" models"), " and ", "+") + " · ";
}

}  // namespace

std::string ago(Time date, Time from) {
    const std::int64_t s = difference(from, date);
    // A future date gives a negative difference and ends here, so the divisions below see positive
    // amounts only. They drop the fraction: 3 hours 59 minutes read "3h ago".
    if (s < minute) return "just now";
    if (s < hour) return std::to_string(truncated(s, minute)) + "m ago";
    if (s < day) return std::to_string(truncated(s, hour)) + "h ago";
    return std::to_string(truncated(s, day)) + "d ago";
}

std::string compact(Time until, Time from) {
    // Past instants are raised to zero because `truncated` and `rounded` expect no negative
    // amounts.
    const std::int64_t r = std::max<std::int64_t>(difference(until, from), 0);
    if (r < hour) return std::to_string(std::max<std::int64_t>(truncated(r, minute), 1)) + "m";
    // The limit is tested before rounding, so 47 hours 40 minutes read "48h", whereas 48 hours
    // exactly read "2d".
    if (r < 48 * hour) return std::to_string(rounded(r, hour)) + "h";
    return std::to_string(rounded(r, day)) + "d";
}

std::string duration(Time until, Time from) {
    const std::int64_t r = difference(until, from);
    if (r < minute) return "under a minute";
    if (r < hour) return std::to_string(truncated(r, minute)) + "m";
    if (r < 48 * hour) {
        // For 3 hours, 12 minutes and 45 seconds, the remainder after the hours is 12:45, which
        // gives "3h 12m".
        return std::to_string(truncated(r, hour)) + "h " + std::to_string(truncated(r % hour, minute)) + "m";
    }
    // From 48 hours on, halves round up: 60 hours are two and a half days and read "3d".
    return std::to_string(rounded(r, day)) + "d";
}

std::string clock(Time date, Time now, std::string_view locale, std::string_view zone) {
    // The copy into a string supplies the terminating zero that ICU's C-style parameter needs and
    // a view doesn't guarantee.
    const icu::Locale icuLocale = icu::Locale::createCanonical(std::string(locale).c_str());
    const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(zone)));
    return clockText(date, now, icuLocale, *icuZone);
}

std::string clock(Time date, Time now) {
    const icu::Locale icuLocale = icu::Locale::createCanonical(userTimeLocale().c_str());
    // The temporary zone lives until the end of this whole expression, so the reference stays
    // valid throughout `clockText`.
    return clockText(date, now, icuLocale, *systemZone());
}

std::string relativeDateTime(Time date, std::string_view locale, std::string_view zone) {
    const icu::Locale icuLocale = icu::Locale::createCanonical(std::string(locale).c_str());
    const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(zone)));
    return relativeText(date, icuLocale, *icuZone);
}

std::string relativeDateTime(Time date) {
    const icu::Locale icuLocale = icu::Locale::createCanonical(userTimeLocale().c_str());
    return relativeText(date, icuLocale, *systemZone());
}

std::string userTimeLocale() {
    return timeLocaleFrom(environment("LC_ALL"), environment("LC_TIME"), environment("LANG"));
}

std::string timeLocaleFrom(std::optional<std::string_view> lcAll, std::optional<std::string_view> lcTime,
                           std::optional<std::string_view> lang) {
    std::string_view chosen;
    for (const auto& value : {lcAll, lcTime, lang}) {
        // An empty variable counts as unset, so an empty LC_ALL lets LC_TIME decide.
        if (value && !value->empty()) {
            chosen = *value;
            break;
        }
    }
    // ICU's reading of a POSIX locale name: language[_territory][.codeset][@modifier], the codeset
    // dropped and the modifier made a variant; "C" and "POSIX" stand for en_US_POSIX.
    std::string_view base = chosen.substr(0, chosen.find_first_of(".@"));
    // "de_DE.UTF-8@euro" has the base "de_DE". With no setting at all `chosen` is empty, which
    // leads to the same default as "C".
    std::string name = base.empty() || base == "C" || base == "POSIX" ? "en_US_POSIX" : std::string(base);
    if (const auto at = chosen.rfind('@'); at != std::string_view::npos && !base.empty()) {
        std::string_view modifier = chosen.substr(at + 1);
        // Drops a codeset written after the modifier, as in "@euro.UTF-8".
        modifier = modifier.substr(0, modifier.find('.'));
        if (modifier == "nynorsk") modifier = "NY";
        // The variant is the third part of an ICU name, so a missing territory needs an empty
        // slot: "no@nynorsk" becomes "no__NY", while "de_DE@euro" becomes "de_DE_euro".
        name += name.find('_') == std::string::npos ? "__" : "_";
        name += modifier;
    }
    return icu::Locale::createCanonical(name.c_str()).getName();
}

std::string heroLabel(const LimitWindow& window) {
    // The id is tested before the kind, since a long window with this id would otherwise lose its
    // "All models".
    std::string base = window.id == "week-all"                           ? "Week · All models"
                       : window.kind == LimitWindow::Kind::longWindow ? "Week"
                                                                        : window.label;
    return unicode::toUpper(groupPrefix(window) + base);
}

std::string tileLabel(const LimitWindow& window) {
    if (window.kind == LimitWindow::Kind::model) {
        // The model takes the place of the group's prefix here; a model window that names none
        // falls through to the ordinary caption.
        if (auto name = model(window)) return "Week · " + *name;
    }
    return groupPrefix(window) + window.label;
}

std::optional<std::string> tileKeyWord(const LimitWindow& window) {
    // Takes the same branches as `tileLabel`, so the result is always the end of that caption. A
    // change to one needs the matching change in the other.
    if (window.kind == LimitWindow::Kind::model) {
        if (auto name = model(window)) return name;
    }
    if (groupPrefix(window).empty()) return std::nullopt;
    return window.label;
}

std::optional<std::string> model(const LimitWindow& window) { return modelName(window); }

}  // namespace zumbrel::TimeText
