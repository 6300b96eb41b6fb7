#include "core/platform/TimeZone.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace date::literals;
using date::local_seconds;
using date::sys_seconds;
using testing::EnvVar;
using testing::TempDir;

const fs::path kDatabase = "/usr/share/zoneinfo";

sys_seconds utc(date::sys_days day, seconds time = {}) { return sys_seconds{day} + time; }
local_seconds wall(date::year_month_day day, seconds time = {}) { return local_seconds{date::local_days{day}} + time; }

// Every zone file of the system's database, by name ("right/" zones count leap seconds, which
// neither side applies the same way, and are left out).
std::vector<std::string> databaseZones() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(kDatabase)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(kDatabase).string();
        if (name.rfind("right/", 0) == 0) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        char magic[4] = {};
        if (!file.read(magic, 4) || std::string(magic, 4) != "TZif") continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The C library's offset for an instant in the zone $TZ names.
seconds libcOffset(sys_seconds instant) {
    const time_t t = instant.time_since_epoch().count();
    struct tm parts {};
    if (localtime_r(&t, &parts) == nullptr) return seconds::min();
    return seconds{parts.tm_gmtoff};
}

TEST(TimeZoneDatabase, EveryZoneAgreesWithTheCLibraryFrom1900To2200) {
    // The C library reads the same files, the rule at their end included, so every offset, span
    // edge and far-future daylight-saving change must come out the same.
    const auto zones = databaseZones();
    ASSERT_GT(zones.size(), 300u);
    std::mt19937_64 random(20261216);
    const sys_seconds from = utc(1900_y / 1 / 1);
    const sys_seconds until = utc(2200_y / 1 / 1);
    std::uniform_int_distribution<std::int64_t> anyInstant(from.time_since_epoch().count(),
                                                           until.time_since_epoch().count());
    for (const auto& name : zones) {
        SCOPED_TRACE(name);
        const TimeZone* zone = TimeZone::named(name);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->name(), name);
        EnvVar tz("TZ", ":" + name);
        tzset();

        // Walk the spans: the offset holds from the first instant of each to its last.
        int mismatches = 0;
        int spans = 0;
        for (sys_seconds t = from; t < until && spans < 2000; ++spans) {
            const auto span = zone->span(t);
            ASSERT_LE(span.begin, t);
            ASSERT_GT(span.end, t);
            if (span.offset != libcOffset(t) || span.offset != libcOffset(std::max(span.begin, from)) ||
                (span.end < until && span.offset != libcOffset(span.end - seconds{1}))) {
                ADD_FAILURE() << "span around " << date::format("%F %T", t) << " has " << span.offset.count()
                              << " s; the C library says " << libcOffset(t).count();
                if (++mismatches > 3) break;
            }
            t = span.end;
        }
        // And instants anywhere in between.
        for (int i = 0; i < 200 && mismatches <= 3; ++i) {
            const sys_seconds t{seconds{anyInstant(random)}};
            if (zone->offset(t) != libcOffset(t)) {
                ADD_FAILURE() << date::format("%F %T", t) << ": " << zone->offset(t).count() << " s; the C library says "
                              << libcOffset(t).count();
                ++mismatches;
            }
        }
    }
    tzset();
}

TEST(TimeZoneDatabase, AWallTimeFindsTheInstantsItCameFrom) {
    // For instants anywhere in any zone, the wall time they show names them again: as the only
    // moment, or as one of two when the clocks went back over it.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> anyInstant(utc(1950_y / 1 / 1).time_since_epoch().count(),
                                                           utc(2150_y / 1 / 1).time_since_epoch().count());
    for (const auto& name : databaseZones()) {
        const TimeZone* zone = TimeZone::named(name);
        ASSERT_NE(zone, nullptr) << name;
        for (int i = 0; i < 100; ++i) {
            const sys_seconds t{seconds{anyInstant(random)}};
            const auto moments = zone->moments(zone->toLocal(t));
            ASSERT_NE(moments.kind, TimeZone::Moments::Kind::skipped) << name << " " << date::format("%F %T", t);
            ASSERT_TRUE(moments.first == t || moments.second == t) << name << " " << date::format("%F %T", t);
        }
    }
}

TEST(TimeZoneDatabase, SkippedAndRepeatedWallTimes) {
    using Kind = TimeZone::Moments::Kind;
    struct Case {
        const char* zone;
        local_seconds wallTime;
        Kind kind;
        sys_seconds first;
        sys_seconds second;
    };
    const Case cases[] = {
        // New York, spring forward at 02:00 EST and fall back at 02:00 EDT.
        {"America/New_York", wall(2025_y / 3 / 9, 2h + 30min), Kind::skipped, utc(2025_y / 3 / 9, 7h), utc(2025_y / 3 / 9, 7h)},
        {"America/New_York", wall(2025_y / 11 / 2, 1h + 30min), Kind::repeated, utc(2025_y / 11 / 2, 5h + 30min),
         utc(2025_y / 11 / 2, 6h + 30min)},
        {"America/New_York", wall(2025_y / 7 / 1, 12h), Kind::unique, utc(2025_y / 7 / 1, 16h), utc(2025_y / 7 / 1, 16h)},
        // Far beyond the file's table, where only its rule applies.
        {"America/New_York", wall(2091_y / 3 / 11, 2h), Kind::skipped, utc(2091_y / 3 / 11, 7h), utc(2091_y / 3 / 11, 7h)},
        {"America/New_York", wall(2091_y / 11 / 4, 1h), Kind::repeated, utc(2091_y / 11 / 4, 5h), utc(2091_y / 11 / 4, 6h)},
        // The southern hemisphere: Auckland goes back in April and forward in September.
        {"Pacific/Auckland", wall(2025_y / 4 / 6, 2h + 30min), Kind::repeated, utc(2025_y / 4 / 5, 13h + 30min),
         utc(2025_y / 4 / 5, 14h + 30min)},
        {"Pacific/Auckland", wall(2025_y / 9 / 28, 2h + 30min), Kind::skipped, utc(2025_y / 9 / 27, 14h),
         utc(2025_y / 9 / 27, 14h)},
        // Half an hour of daylight saving.
        {"Australia/Lord_Howe", wall(2025_y / 4 / 6, 1h + 45min), Kind::repeated, utc(2025_y / 4 / 5, 14h + 45min),
         utc(2025_y / 4 / 5, 15h + 15min)},
        // No change at all.
        {"UTC", wall(2025_y / 3 / 9, 2h + 30min), Kind::unique, utc(2025_y / 3 / 9, 2h + 30min), utc(2025_y / 3 / 9, 2h + 30min)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + date::format("%F %T", c.wallTime));
        const TimeZone* zone = TimeZone::named(c.zone);
        ASSERT_NE(zone, nullptr);
        const auto moments = zone->moments(c.wallTime);
        EXPECT_EQ(moments.kind, c.kind);
        EXPECT_EQ(moments.first, c.first);
        EXPECT_EQ(moments.second, c.second);
    }
}

TEST(TimeZoneRule, ReadsEveryFormOfARule) {
    struct Case {
        const char* rule;
        sys_seconds instant;
        seconds offset;
    };
    const Case cases[] = {
        {"UTC0", utc(2025_y / 7 / 1), 0s},
        {"<+0530>-5:30", utc(2025_y / 1 / 1), 5h + 30min},
        {"<-03>3", utc(2025_y / 1 / 1), -3h},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2025_y / 3 / 9, 6h + 59min + 59s), -5h},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2025_y / 3 / 9, 7h), -4h},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2025_y / 11 / 2, 6h), -5h},
        // No dates: the United States' rule.
        {"EST5EDT", utc(2025_y / 7 / 1), -4h},
        // An explicit daylight offset and times with minutes.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", utc(2025_y / 1 / 1), 11h},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", utc(2025_y / 7 / 1), 10h + 30min},
        // Southern hemisphere with a last-week rule (Chile: changes at 24:00 and 24:00 of the day before).
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", utc(2025_y / 1 / 15), -3h},
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", utc(2025_y / 6 / 15), -4h},
        // Negative change times (Greenland): 23:00 local on the day before the last Sunday of
        // March (30 March 2025), which is 01:00 UTC.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2025_y / 3 / 30, 59min), -2h},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2025_y / 3 / 30, 1h), -1h},
        // Julian days never counting 29 February, and zero-based days that do: day J60 and day 59
        // are 1 March in a leap year.
        {"XXX0YYY,J60/0,J300/0", utc(2024_y / 2 / 29, 23h + 59min), 0s},
        {"XXX0YYY,J60/0,J300/0", utc(2024_y / 3 / 1), 1h},
        {"XXX0YYY,59/0,300/0", utc(2024_y / 2 / 29), 1h},
        // Daylight saving all year, written as a change at the start and the end of every year.
        {"EST5EDT4,0/0,J365/25", utc(2025_y / 1 / 1, 3h), -4h},
        {"EST5EDT4,0/0,J365/25", utc(2025_y / 12 / 31, 23h), -4h},
        // Hours beyond a day (up to a week) in change times.
        {"AAA0BBB,M3.5.0/167,M10.5.0/-167", utc(2025_y / 4 / 5, 22h), 0s},
        {"AAA0BBB,M3.5.0/167,M10.5.0/-167", utc(2025_y / 4 / 6, 23h), 1h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " at " + date::format("%F %T", c.instant));
        const auto zone = TimeZone::fromRule(c.rule);
        const auto span = zone->span(c.instant);
        EXPECT_EQ(span.offset, c.offset);
        EXPECT_LE(span.begin, c.instant);
        EXPECT_GT(span.end, c.instant);
    }

    for (const char* bad : {"", "U0", "UTC", "UTC+", "UTC25", "EST5EDT,M3.2.0", "EST5EDT,M13.2.0,M11.1.0",
                            "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0", "EST5EDT,J0,J100", "EST5EDT,366,J100",
                            "EST5EDT,M3.2.0/168,M11.1.0", "<AB>0", "<ABC0", "EST5EDT,M3.2.0,M11.1.0x", "EST5:60"}) {
        EXPECT_FALSE(TimeZone::Rule::parse(bad)) << bad;
        EXPECT_THROW(TimeZone::fromRule(bad), std::invalid_argument) << bad;
    }
}

TEST(TimeZoneLookup, NamesThatCouldLeaveTheDatabaseAreNeverLookedUp) {
    for (const char* name : {"", "/etc/passwd", "../../../etc/passwd", "Europe/../../../etc/passwd", "Europe//Paris",
                             "Europe/Paris/", "./UTC", "Europe/Paris\n", "Europe/Par is", "Nowhere/Town"}) {
        EXPECT_EQ(TimeZone::named(name), nullptr) << name;
    }
    const TimeZone* paris = TimeZone::named("Europe/Paris");
    ASSERT_NE(paris, nullptr);
    EXPECT_EQ(paris, TimeZone::named("Europe/Paris"));  // read once
    EXPECT_EQ(paris->offset(utc(2025_y / 7 / 1)), 2h);
}

TEST(TimeZoneLookup, OnlySoundZoneFilesAreRead) {
    TempDir dir;
    EnvVar tzdir("TZDIR", dir.path().string());
    const std::string real = testing::readFile(kDatabase / "America" / "New_York");
    testing::writeFile(dir / "Copy", real);
    testing::writeFile(dir / "Text", "not a zone file at all");
    testing::writeFile(dir / "Short", real.substr(0, real.size() / 2));
    ASSERT_EQ(::mkfifo((dir / "Pipe").c_str(), 0600), 0);  // would block a plain read
    fs::create_directory(dir / "Folder");

    const TimeZone* copy = TimeZone::named("Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->offset(utc(2025_y / 1 / 1)), -5h);
    for (const char* name : {"Text", "Short", "Pipe", "Folder"}) EXPECT_EQ(TimeZone::named(name), nullptr) << name;

    // Every cut of a real file is refused or read; none is read past its end.
    for (std::size_t length = 0; length < real.size(); ++length) {
        try {
            (void)TimeZone::fromZoneFile("cut", std::string_view(real).substr(0, length));
        } catch (const std::invalid_argument&) {
        }
    }
}

TEST(TimeZoneLookup, TheCurrentZoneFollowsTZ) {
    {
        EnvVar tz("TZ", ":Asia/Tokyo");
        ASSERT_NE(TimeZone::current(), nullptr);
        EXPECT_EQ(TimeZone::current()->name(), "Asia/Tokyo");
    }
    {
        EnvVar tz("TZ", "/usr/share/zoneinfo/Asia/Kolkata");
        ASSERT_NE(TimeZone::current(), nullptr);
        EXPECT_EQ(TimeZone::current()->offset(utc(2025_y / 1 / 1)), 5h + 30min);
    }
    {
        EnvVar tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ASSERT_NE(TimeZone::current(), nullptr);
        EXPECT_EQ(TimeZone::current()->offset(utc(2025_y / 7 / 1)), 2h);
    }
    {
        // Without TZ, the machine's own zone (whatever it is here), when it has one.
        EnvVar tz("TZ", std::nullopt);
        if (fs::exists("/etc/localtime")) {
            EXPECT_NE(TimeZone::current(), nullptr);
        }
    }
}

TEST(TimeZoneLookup, LocalTimesKeepTheirFraction) {
    const TimeZone* tokyo = TimeZone::named("Asia/Tokyo");
    ASSERT_NE(tokyo, nullptr);
    const auto instant = sys_seconds{utc(2025_y / 1 / 1)} + microseconds{1500};
    const auto local = tokyo->toLocal(instant);
    EXPECT_EQ(local.time_since_epoch(), (utc(2025_y / 1 / 1) + 9h).time_since_epoch() + microseconds{1500});
}

}  // namespace
}  // namespace zumbrel
