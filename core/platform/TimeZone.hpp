#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zumbrel {

// A zone of the system's time-zone database (the compiled zone files under /usr/share/zoneinfo,
// or $TZDIR), or a zone given by a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3".
//
// A zone file lists the zone's past offset changes and ends with a rule for every instant after
// the last one listed, so the offsets stay right beyond the years the file spells out. Zones are
// read once and live for the rest of the process; the pointers handed out stay valid and may be
// used from any thread.
class TimeZone {
public:
    // The offset from UTC at an instant, and the span of instants around it that have that
    // offset. The span may be shorter than the longest one with that offset; instants outside
    // the years the zone can be reckoned for (about 30,000 years either way) lie in open spans.
    struct Span {
        date::sys_seconds begin;
        date::sys_seconds end;  // the first instant after the span
        std::chrono::seconds offset;
    };

    // The instants a wall-clock time names.
    struct Moments {
        enum class Kind {
            unique,    // exactly one
            skipped,   // none: the clocks were put forward over it; `first` is the instant they moved
            repeated,  // two: the clocks were put back over it; `first` is the earlier one
        };
        Kind kind = Kind::unique;
        date::sys_seconds first;
        date::sys_seconds second;  // the later one when repeated, otherwise the same as `first`
    };

    // The zone with this database name ("Europe/Paris", "UTC"); none when the database has no
    // such zone, its file can't be read, or the name isn't a plain zone name (names come from
    // outside, so one that could leave the database's folder is never looked up).
    static const TimeZone* named(std::string_view name);

    // The zone this machine's clock is shown in: $TZ when it names a zone, a zone file or holds a
    // POSIX rule, else the zone /etc/localtime names or holds. None when neither can be read.
    static const TimeZone* current();

    // A zone from the bytes of a compiled zone file; throws std::invalid_argument when they
    // aren't one.
    static std::unique_ptr<TimeZone> fromZoneFile(std::string name, std::string_view bytes);
    // A zone from a POSIX TZ rule; throws std::invalid_argument when it isn't one.
    static std::unique_ptr<TimeZone> fromRule(std::string_view rule);

    const std::string& name() const { return name_; }

    Span span(date::sys_seconds instant) const;
    std::chrono::seconds offset(date::sys_seconds instant) const { return span(instant).offset; }
    Moments moments(date::local_seconds wallTime) const;

    // The wall-clock time of an instant.
    template <class D>
    date::local_time<std::common_type_t<D, std::chrono::seconds>> toLocal(date::sys_time<D> instant) const {
        using Result = std::common_type_t<D, std::chrono::seconds>;
        const auto offset = this->offset(date::floor<std::chrono::seconds>(instant));
        return date::local_time<Result>{Result{instant.time_since_epoch()} + offset};
    }

    // A POSIX TZ rule: a standard offset, and optionally a daylight-saving offset with the days
    // and times it starts and ends. Offsets are seconds east of UTC.
    struct Rule {
        struct Day {
            enum class Kind { julianNoLeap, dayOfYear, monthWeek };
            Kind kind = Kind::monthWeek;
            int number = 0;  // julianNoLeap 1-365, dayOfYear 0-365
            int month = 0;   // monthWeek: 1-12
            int week = 0;    // monthWeek: 1-4, or 5 for the last
            int weekday = 0; // monthWeek: 0 (Sunday) - 6
        };
        struct Change {
            Day day;
            std::chrono::seconds time{7200};  // wall-clock time of day, -167 h to 167 h
        };
        struct Daylight {
            std::chrono::seconds offset;
            Change start;
            Change end;
        };
        std::chrono::seconds standardOffset{0};
        std::optional<Daylight> daylight;

        static std::optional<Rule> parse(std::string_view text);
        Span span(date::sys_seconds instant) const;
    };

private:
    struct Kind {
        std::int32_t offset;
    };

    TimeZone() = default;

    std::string name_;
    std::vector<std::int64_t> transitions_;   // seconds since 1970, ascending
    std::vector<std::uint8_t> kindAfter_;     // index into kinds_, one per transition
    std::vector<Kind> kinds_;                 // at least one
    std::optional<Rule> rule_;                // for instants after the last transition
};

}  // namespace zumbrel
