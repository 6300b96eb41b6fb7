#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/usage/BurnRate.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using Kind = LimitWindow::Kind;
using Rates = std::map<std::string, double>;

const Time kStart = Time(sys_days(year{2025} / March / 1) + hours(12));
const Time kReset = kStart + hours(100);

LimitWindow window(std::string id, double used, std::optional<Time> resetsAt = kReset, Kind kind = Kind::longWindow) {
    return LimitWindow::make(id, std::nullopt, id, used, resetsAt, std::nullopt, kind);
}

UsageSnapshot measured(Time at, std::vector<LimitWindow> windows) {
    UsageSnapshot s;
    s.profileID = ProfileID("claude-work");
    s.fetchedAt = at;
    s.windows = std::move(windows);
    s.outcome = FetchOutcome::ok();
    return s;
}

Identity identity(std::string email, std::optional<std::string> organization = std::nullopt) {
    return Identity{std::move(email), std::nullopt, std::move(organization)};
}

// The largest gap for a poll interval of 5 minutes.
constexpr double kMaxGap = 5 * 120;

TEST(BurnRate, RatesOfTwoMeasurements) {
    struct Case {
        std::string name;
        std::function<void(UsageSnapshot& previous, UsageSnapshot& current)> change;
        Rates expected;
        double maxGap = kMaxGap * 4;  // wide enough for the 30 minutes
    };
    // Unless a case changes it: a week window going from 0.40 to 0.43 used over 30 minutes.
    const Case cases[] = {
        {"the example", [](auto&, auto&) {}, {{"week", 6.0}}},
        {"no change is a rate of zero", [](auto&, auto& c) { c.windows = {window("week", 0.40)}; }, {{"week", 0.0}}},
        {"use went down", [](auto&, auto& c) { c.windows = {window("week", 0.39)}; }, {}},
        {"previous failed", [](auto& p, auto&) { p.outcome = FetchOutcome::unavailable("timed out"); }, {}},
        {"current logged out", [](auto&, auto& c) { c.outcome = FetchOutcome::loggedOut(); }, {}},
        {"current billing a key", [](auto&, auto& c) { c.outcome = FetchOutcome::apiKey("env"); }, {}},
        {"59 seconds apart", [](auto&, auto& c) { c.fetchedAt = kStart + seconds(59); }, {}},
        {"60 seconds apart", [](auto&, auto& c) { c.fetchedAt = kStart + seconds(60); }, {{"week", 180.0}}},
        {"600 seconds apart", [](auto&, auto& c) { c.fetchedAt = kStart + seconds(600); }, {{"week", 18.0}}, kMaxGap},
        {"601 seconds apart", [](auto&, auto& c) { c.fetchedAt = kStart + seconds(601); }, {}, kMaxGap},
        {"current before previous", [](auto&, auto& c) { c.fetchedAt = kStart - minutes(30); }, {}},
        {"a later failed attempt plays no part",
         [](auto& p, auto&) { p.attemptedAt = kStart + minutes(29); }, {{"week", 6.0}}},
        {"same e-mail in other case, same organization",
         [](auto& p, auto& c) {
             p.identity = identity("ann@example.com", "org");
             c.identity = identity("Ann@Example.com", "org");
         },
         {{"week", 6.0}}},
        {"organization on one side only",
         [](auto& p, auto& c) {
             p.identity = identity("ann@example.com", "org");
             c.identity = identity("ann@example.com");
         },
         {{"week", 6.0}}},
        {"other organization",
         [](auto& p, auto& c) {
             p.identity = identity("ann@example.com", "org");
             c.identity = identity("ann@example.com", "other");
         },
         {}},
        {"other e-mail",
         [](auto& p, auto& c) {
             p.identity = identity("ann@example.com");
             c.identity = identity("bob@example.com");
         },
         {}},
        {"no e-mail on one side skips the check",
         [](auto& p, auto& c) {
             p.identity = identity("");
             c.identity = identity("bob@example.com");
         },
         {{"week", 6.0}}},
        {"reset moved 45 seconds", [](auto&, auto& c) { c.windows = {window("week", 0.43, kReset + seconds(45))}; },
         {{"week", 6.0}}},
        {"reset moved back 60 seconds",
         [](auto&, auto& c) { c.windows = {window("week", 0.43, kReset - seconds(60))}; }, {{"week", 6.0}}},
        {"reset moved 61 seconds", [](auto&, auto& c) { c.windows = {window("week", 0.43, kReset + seconds(61))}; },
         {}},
        {"gained a reset time",
         [](auto& p, auto&) { p.windows = {window("week", 0.40, std::nullopt)}; }, {}},
        {"lost its reset time",
         [](auto&, auto& c) { c.windows = {window("week", 0.43, std::nullopt)}; }, {}},
        {"neither has a reset time",
         [](auto& p, auto& c) {
             p.windows = {window("week", 0.40, std::nullopt)};
             c.windows = {window("week", 0.43, std::nullopt)};
         },
         {{"week", 6.0}}},
        {"new window and every kind",
         [](auto& p, auto& c) {
             p.windows = {window("s", 0.1, kReset, Kind::shortWindow), window("m", 0.2, kReset, Kind::model)};
             c.windows = {window("s", 0.2, kReset, Kind::shortWindow), window("m", 0.25, kReset, Kind::model),
                          window("new", 0.5)};
         },
         {{"s", 20.0}, {"m", 10.0}}},
        {"the first previous window of an id counts",
         [](auto& p, auto&) { p.windows = {window("week", 0.40), window("week", 0.10)}; }, {{"week", 6.0}}},
        {"a later current window of an id replaces the rate",
         [](auto&, auto& c) { c.windows = {window("week", 0.43), window("week", 0.45)}; }, {{"week", 10.0}}},
        {"a later current window without a rate keeps the earlier one",
         [](auto&, auto& c) { c.windows = {window("week", 0.43), window("week", 0.1)}; }, {{"week", 6.0}}},
    };
    for (const auto& c : cases) {
        UsageSnapshot previous = measured(kStart, {window("week", 0.40)});
        UsageSnapshot current = measured(kStart + minutes(30), {window("week", 0.43)});
        c.change(previous, current);
        const Rates got = BurnRate::rates(std::optional<UsageSnapshot>(previous), current, c.maxGap);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (const auto& [id, rate] : c.expected) {
            ASSERT_TRUE(got.count(id)) << c.name << ": " << id;
            EXPECT_NEAR(got.at(id), rate, 1e-9) << c.name << ": " << id;
        }
    }
}

TEST(BurnRate, NothingWithoutAPreviousMeasurement) {
    const UsageSnapshot current = measured(kStart, {window("week", 0.43)});
    EXPECT_TRUE(BurnRate::rates(std::optional<UsageSnapshot>(), current, kMaxGap).empty());
    EXPECT_TRUE(BurnRate::rates(nullptr, current, kMaxGap).empty());
}

}  // namespace
}  // namespace zumbrel
