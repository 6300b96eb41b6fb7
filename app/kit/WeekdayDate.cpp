/*
 * Formats a date through ICU: the locale turns a list of wanted fields into a pattern, and a
 * formatter applies it in the given zone. Both overloads settle a locale and a zone and meet in
 * format, which returns an empty string when ICU reports a failure.
 */
#include "app/kit/WeekdayDate.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "app/kit/TimeText.hpp"
#include "core/platform/TimeZone.hpp"

namespace zumbrel {

namespace {

std::string format(Time date, const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // The skeleton names fields, not their order. A failure stays in status and makes the
    // formatter's constructor fail too, so one check after both is enough.
    const icu::UnicodeString pattern = generator->getBestPattern(u"EEEMMMd", status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone and deletes it.
    formatter.adoptTimeZone(zone.release());
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(date.time_since_epoch().count()) / 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view name) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int(name.size())))));
}

}  // namespace

std::string weekdayDate(Time date, std::string_view locale, std::string_view zone) {
    return format(date, icu::Locale::createCanonical(std::string(locale).c_str()), zoneNamed(zone));
}

std::string weekdayDate(Time date) {
    std::unique_ptr<icu::TimeZone> zone;
    if (const TimeZone* current = TimeZone::current()) {
        zone = zoneNamed(current->name());
        // ICU answers a name it doesn't know with its unknown zone, not with null; dropping that
        // lets the system's default take over.
        if (*zone == icu::TimeZone::getUnknown()) zone.reset();
    }
    if (!zone) zone.reset(icu::TimeZone::createDefault());
    return format(date, icu::Locale::createCanonical(TimeText::userTimeLocale().c_str()), std::move(zone));
}

}  // namespace zumbrel
