#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/Usage.hpp"
#include "core/support/Redaction.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using Kind = LimitWindow::Kind;

// 2024-05-01T12:00:00Z plus whole seconds, so stored dates round-trip exactly.
Time t(long long seconds = 0) {
    return Time(sys_days(year{2024} / May / 1) + hours(12) + std::chrono::seconds(seconds));
}

LimitWindow window(std::string id, double used, Kind kind = Kind::shortWindow,
                   std::optional<std::string> group = std::nullopt, std::optional<Time> resetsAt = std::nullopt) {
    return LimitWindow::make(id, std::move(group), "Label " + id, used, resetsAt, std::nullopt, kind);
}

UsageSnapshot snapshot(Time fetchedAt, std::vector<LimitWindow> windows = {},
                       FetchOutcome outcome = FetchOutcome::ok()) {
    UsageSnapshot s;
    s.profileID = ProfileID("claude-work");
    s.fetchedAt = fetchedAt;
    s.windows = std::move(windows);
    s.outcome = std::move(outcome);
    return s;
}

template <class T>
T roundTrip(const T& value) {
    return json::decode<T>(json::parse(json::dump(json::encode(value))));
}

// ---- LimitWindow -------------------------------------------------------------------------------

TEST(LimitWindowMake, ClampsUsedFractionIntoZeroToOne) {
    const std::pair<double, double> cases[] = {
        {1.3, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {0.25, 0.25},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        // A NaN would make the snapshot impossible to store.
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const auto& [given, held] : cases) {
        const auto w = window("w", given);
        EXPECT_EQ(w.usedFraction, held) << given;
        EXPECT_DOUBLE_EQ(w.remainingFraction(), 1.0 - held) << given;
    }
}

TEST(LimitWindowJson, ReadingKeepsTheStoredFractionUnclamped) {
    for (double stored : {1.3, -0.2}) {
        Json j = {{"id", "five_hour"}, {"label", "Session"}, {"usedFraction", stored}, {"kind", "short"}};
        EXPECT_EQ(json::decode<LimitWindow>(j).usedFraction, stored);
    }
}

TEST(LimitWindowJson, KindsAreWrittenAsShortLongModel) {
    const std::pair<Kind, std::string> cases[] = {
        {Kind::shortWindow, "short"}, {Kind::longWindow, "long"}, {Kind::model, "model"}};
    for (const auto& [kind, text] : cases) {
        const auto w = window("w", 0.5, kind);
        EXPECT_EQ(json::encode(w)["kind"], text);
        EXPECT_EQ(roundTrip(w), w);
    }
}

TEST(LimitWindowJson, WritesEveryKeyAndLeavesOutAbsentOnes) {
    const auto full = LimitWindow::make("seven_day", "gemini", "Week", 0.42, t(3600), 604800.0, Kind::longWindow);
    const Json j = json::encode(full);
    EXPECT_EQ(j, Json::parse(R"({"id":"seven_day","group":"gemini","label":"Week","usedFraction":0.42,
        "resetsAt":"2024-05-01T13:00:00.000Z","duration":604800.0,"kind":"long"})"));
    EXPECT_EQ(roundTrip(full), full);

    const auto bare = window("five_hour", 0.1);
    EXPECT_EQ(json::encode(bare),
              Json::parse(R"({"id":"five_hour","label":"Label five_hour","usedFraction":0.1,"kind":"short"})"));
    EXPECT_EQ(roundTrip(bare), bare);
}

TEST(LimitWindowJson, RejectsUnknownKindAndMissingOrMistypedMembers) {
    const Json good = {{"id", "w"}, {"label", "L"}, {"usedFraction", 0.5}, {"kind", "short"}};
    EXPECT_NO_THROW(json::decode<LimitWindow>(good));

    auto weekly = good;
    weekly["kind"] = "weekly";
    EXPECT_THROW(json::decode<LimitWindow>(weekly), json::DecodeError);

    for (const char* key : {"id", "label", "usedFraction", "kind"}) {
        auto missing = good;
        missing.erase(key);
        EXPECT_THROW(json::decode<LimitWindow>(missing), json::DecodeError) << key;
    }
    auto textFraction = good;
    textFraction["usedFraction"] = "0.5";
    EXPECT_THROW(json::decode<LimitWindow>(textFraction), json::DecodeError);

    // null reads as missing for optional members.
    auto nulls = good;
    nulls["group"] = nullptr;
    nulls["resetsAt"] = nullptr;
    EXPECT_EQ(json::decode<LimitWindow>(nulls), json::decode<LimitWindow>(good));
}

TEST(LimitWindowAccountWindows, DropsModelWindowsKeepingOrder) {
    const std::vector<LimitWindow> list = {window("a", 0.1), window("opus", 0.9, Kind::model),
                                           window("b", 0.2, Kind::longWindow), window("sonnet", 0.3, Kind::model)};
    const auto account = accountWindows(list);
    ASSERT_EQ(account.size(), 2u);
    EXPECT_EQ(account[0].id, "a");
    EXPECT_EQ(account[1].id, "b");

    const std::vector<LimitWindow> noModel = {window("x", 0.5), window("y", 0.2, Kind::longWindow)};
    EXPECT_EQ(accountWindows(noModel), noModel);
    EXPECT_TRUE(accountWindows({}).empty());
}

TEST(LimitWindowTightest, LeastRemainingPerGroupThenLoosestGroup) {
    struct Case {
        const char* name;
        std::vector<LimitWindow> windows;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"only model windows", {window("opus", 0.9, Kind::model), window("sonnet", 0.1, Kind::model)}, std::nullopt},
        {"ungrouped: session bounds", {window("session", 0.9), window("week", 0.4, Kind::longWindow)}, "session"},
        {"ungrouped: week bounds", {window("session", 0.1), window("week", 0.4, Kind::longWindow)}, "week"},
        {"model windows ignored even when fuller",
         {window("session", 0.2), window("opus", 1.0, Kind::model), window("week", 0.3, Kind::longWindow)},
         "week"},
        {"equal ones: earliest in list", {window("first", 0.5), window("second", 0.5, Kind::longWindow)}, "first"},
        {"groups: B is looser",
         {window("a1", 0.9, Kind::shortWindow, "A"), window("a2", 0.2, Kind::longWindow, "A"),
          window("b1", 0.5, Kind::shortWindow, "B")},
         "b1"},
        {"groups interleaved",
         {window("b1", 0.5, Kind::shortWindow, "B"), window("a1", 0.1, Kind::shortWindow, "A"),
          window("b2", 0.7, Kind::longWindow, "B"), window("a2", 0.6, Kind::longWindow, "A")},
         "a2"},
        {"ungrouped windows form one group",
         {window("u1", 0.8), window("g1", 0.6, Kind::shortWindow, "G"), window("u2", 0.1, Kind::longWindow)},
         "g1"},
        {"equal groups: earliest window in list",
         {window("b1", 0.5, Kind::shortWindow, "B"), window("a1", 0.5, Kind::shortWindow, "A")},
         "b1"},
    };
    for (const auto& c : cases) {
        const auto result = tightest(c.windows);
        if (!c.expected) {
            EXPECT_FALSE(result.has_value()) << c.name;
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->id, *c.expected) << c.name;
        }
    }
}

// ---- UsageExtra, TokenTotals, FetchOutcome JSON -------------------------------------------------

TEST(UsageExtraJson, EachCaseIsAOneMemberObject) {
    const std::pair<UsageExtra, const char*> cases[] = {
        {{UsageExtra::Credits{"12.50", false}}, R"({"credits":{"balance":"12.50","unlimited":false}})"},
        {{UsageExtra::ResetCredits{3}}, R"({"resetCredits":{"available":3}})"},
        {{UsageExtra::LimitBucket{"codex", "Codex"}}, R"({"limitBucket":{"id":"codex","name":"Codex"}})"},
        {{UsageExtra::LimitBucket{"codex", std::nullopt}}, R"({"limitBucket":{"id":"codex"}})"},
    };
    for (const auto& [extra, text] : cases) {
        EXPECT_EQ(json::encode(extra), Json::parse(text)) << text;
        EXPECT_EQ(json::decode<UsageExtra>(Json::parse(text)), extra) << text;
    }
}

TEST(UsageExtraJson, RejectsMalformedCases) {
    const char* bad[] = {
        R"({})",
        R"({"credits":{"balance":"1","unlimited":true},"resetCredits":{"available":1}})",
        R"({"coupons":{}})",
        R"({"resetCredits":{"available":1.5}})",
        R"({"credits":{"balance":"1"}})",
        R"({"limitBucket":"codex"})",
        R"(["credits"])",
    };
    for (const char* text : bad) EXPECT_THROW(json::decode<UsageExtra>(Json::parse(text)), json::DecodeError) << text;
}

TEST(UsageFetchOutcomeJson, EachCaseIsAOneMemberObject) {
    const std::pair<FetchOutcome, const char*> cases[] = {
        {FetchOutcome::ok(), R"({"ok":{}})"},
        {FetchOutcome::loggedOut(), R"({"loggedOut":{}})"},
        {FetchOutcome::unavailable("Claude did not answer."), R"({"unavailable":{"reason":"Claude did not answer."}})"},
        {FetchOutcome::unavailable("Failed.", "raw output"),
         R"({"unavailable":{"reason":"Failed.","raw":"raw output"}})"},
        {FetchOutcome::apiKey("ANTHROPIC_API_KEY"), R"({"apiKey":{"source":"ANTHROPIC_API_KEY"}})"},
    };
    for (const auto& [outcome, text] : cases) {
        EXPECT_EQ(json::encode(outcome), Json::parse(text)) << text;
        EXPECT_EQ(json::decode<FetchOutcome>(Json::parse(text)), outcome) << text;
    }
}

TEST(UsageFetchOutcomeJson, RejectsMalformedCases) {
    try {
        json::decode<FetchOutcome>(Json::parse(R"({"ok":{},"loggedOut":{}})"));
        FAIL() << "two members were read";
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.");
    }
    const char* bad[] = {
        R"({})",
        R"({"failed":{}})",
        R"({"ok":true})",
        R"({"unavailable":{}})",
        R"({"unavailable":{"reason":3}})",
        R"({"apiKey":{}})",
        R"("ok")",
    };
    for (const char* text : bad)
        EXPECT_THROW(json::decode<FetchOutcome>(Json::parse(text)), json::DecodeError) << text;
}

TEST(UsageTokenTotalsJson, ScopesAndStrictIntegers) {
    const std::pair<TokenTotals::Scope, const char*> scopes[] = {
        {TokenTotals::Scope::account, "account"},
        {TokenTotals::Scope::thisMac, "thisMac"},
        {TokenTotals::Scope::allProfilesThisMac, "allProfilesThisMac"},
    };
    for (const auto& [scope, text] : scopes) {
        const TokenTotals totals{1200, 98000, scope};
        EXPECT_EQ(json::encode(totals), (Json{{"today", 1200}, {"last7Days", 98000}, {"scope", text}}));
        EXPECT_EQ(roundTrip(totals), totals);
    }
    EXPECT_THROW(json::decode<TokenTotals>(Json::parse(R"({"today":1,"last7Days":2,"scope":"thisPC"})")),
                 json::DecodeError);
    EXPECT_THROW(json::decode<TokenTotals>(Json::parse(R"({"today":1.5,"last7Days":2,"scope":"account"})")),
                 json::DecodeError);
    EXPECT_THROW(json::decode<TokenTotals>(Json::parse(R"({"today":1,"scope":"account"})")), json::DecodeError);
}

// ---- UsageSnapshot JSON ------------------------------------------------------------------------

TEST(UsageSnapshotJson, FullSnapshotRoundTripsWithEveryKey) {
    UsageSnapshot s = snapshot(t(0),
                               {LimitWindow::make("five_hour", std::nullopt, "Session", 0.3, t(7200), 18000.0,
                                                  Kind::shortWindow),
                                window("opus", 0.8, Kind::model)},
                               FetchOutcome::unavailable("Claude timed out.", "partial output"));
    s.identity = Identity{"ann@example.com", "max-5x", "Acme"};
    s.extras = {{UsageExtra::Credits{"5", true}}, {UsageExtra::ResetCredits{2}}};
    s.tokens = TokenTotals{10, 20, TokenTotals::Scope::thisMac};
    s.lastError = "Claude timed out.";
    s.burnRates = std::map<std::string, double>{{"five_hour", 12.5}, {"opus", 0.0}};
    s.attemptedAt = t(600);

    const Json j = json::encode(s);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"attemptedAt", "burnRates", "extras", "fetchedAt", "identity",
                                              "lastError", "outcome", "profileID", "tokens", "windows"}));
    EXPECT_EQ(j["profileID"], "claude-work");
    EXPECT_EQ(j["fetchedAt"], "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(j["attemptedAt"], "2024-05-01T12:10:00.000Z");
    EXPECT_EQ(j["burnRates"], (Json{{"five_hour", 12.5}, {"opus", 0.0}}));
    EXPECT_EQ(roundTrip(s), s);
}

TEST(UsageSnapshotJson, AbsentOptionalsAreLeftOutAndNullReadsAsMissing) {
    const UsageSnapshot s = snapshot(t(0));
    const Json j = json::encode(s);
    EXPECT_EQ(j, Json::parse(R"({"profileID":"claude-work","fetchedAt":"2024-05-01T12:00:00.000Z",
        "windows":[],"extras":[],"outcome":{"ok":{}}})"));
    EXPECT_EQ(roundTrip(s), s);

    Json withNulls = j;
    for (const char* key : {"identity", "tokens", "lastError", "burnRates", "attemptedAt"}) withNulls[key] = nullptr;
    EXPECT_EQ(json::decode<UsageSnapshot>(withNulls), s);
}

TEST(UsageSnapshotJson, RejectsMissingRequiredAndBadNestedValues) {
    const Json good = json::encode(snapshot(t(0), {window("w", 0.5)}));
    for (const char* key : {"profileID", "fetchedAt", "windows", "extras", "outcome"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(json::decode<UsageSnapshot>(missing), json::DecodeError) << key;
    }
    Json weekly = good;
    weekly["windows"][0]["kind"] = "weekly";
    EXPECT_THROW(json::decode<UsageSnapshot>(weekly), json::DecodeError);

    Json twoOutcomes = good;
    twoOutcomes["outcome"] = Json::parse(R"({"ok":{},"apiKey":{"source":"x"}})");
    EXPECT_THROW(json::decode<UsageSnapshot>(twoOutcomes), json::DecodeError);

    Json badDate = good;
    badDate["fetchedAt"] = "yesterday";
    EXPECT_THROW(json::decode<UsageSnapshot>(badDate), json::DecodeError);
}

// ---- Status ------------------------------------------------------------------------------------

TEST(UsageStatus, StaleOnlyStrictlyAfterStaleAfter) {
    const auto s = snapshot(t(0), {window("session", 0.2, Kind::shortWindow, std::nullopt, t(100000))});
    EXPECT_EQ(s.status(t(0), 1800), UsageStatus{UsageStatus::Ok{}});
    EXPECT_EQ(s.status(t(1800), 1800), UsageStatus{UsageStatus::Ok{}});
    EXPECT_EQ(s.status(t(1800) + milliseconds(1), 1800), UsageStatus{UsageStatus::Stale{}});
    EXPECT_EQ(s.status(t(1801), 1800), UsageStatus{UsageStatus::Stale{}});
    EXPECT_TRUE(s.status(t(1801), 1800).isEligible());
}

TEST(UsageStatus, AccountWindowResetAtOrBeforeNowNeedsRefresh) {
    const Time now = t(60);
    const auto fresh = [&](LimitWindow w) { return snapshot(t(0), {window("other", 0.1, Kind::longWindow), w}); };

    EXPECT_EQ(fresh(window("session", 0.5, Kind::shortWindow, std::nullopt, now)).status(now, 1800),
              UsageStatus{UsageStatus::NeedsRefresh{}});
    EXPECT_EQ(fresh(window("week", 0.5, Kind::longWindow, std::nullopt, now - seconds(1))).status(now, 1800),
              UsageStatus{UsageStatus::NeedsRefresh{}});
    EXPECT_EQ(fresh(window("session", 0.5, Kind::shortWindow, std::nullopt, now + seconds(1))).status(now, 1800),
              UsageStatus{UsageStatus::Ok{}});
    EXPECT_EQ(fresh(window("opus", 0.5, Kind::model, std::nullopt, now)).status(now, 1800),
              UsageStatus{UsageStatus::Ok{}});
    // A reset wins over staleness.
    EXPECT_EQ(fresh(window("session", 0.5, Kind::shortWindow, std::nullopt, now)).status(t(5000), 1800),
              UsageStatus{UsageStatus::NeedsRefresh{}});
    EXPECT_TRUE(fresh(window("session", 0.5, Kind::shortWindow, std::nullopt, now)).status(now, 1800).isEligible());
}

TEST(UsageStatus, FailedOutcomesNeverAgeAndAreNotEligible) {
    const std::pair<FetchOutcome, UsageStatus> cases[] = {
        {FetchOutcome::loggedOut(), UsageStatus{UsageStatus::LoggedOut{}}},
        {FetchOutcome::unavailable("No answer.", "raw"), UsageStatus{UsageStatus::Unavailable{"No answer.", "raw"}}},
        {FetchOutcome::unavailable("No answer."), UsageStatus{UsageStatus::Unavailable{"No answer.", std::nullopt}}},
        {FetchOutcome::apiKey("env"), UsageStatus{UsageStatus::ApiKey{"env"}}},
    };
    const std::vector<LimitWindow> resetWindows = {window("session", 0.5, Kind::shortWindow, std::nullopt, t(10))};
    for (const auto& [outcome, expected] : cases) {
        const auto s = snapshot(t(0), resetWindows, outcome);
        for (Time now : {t(0), t(100), t(86400 * 365)}) {
            const auto status = s.status(now, 1800);
            EXPECT_EQ(status, expected);
            EXPECT_FALSE(status.isEligible());
        }
    }
}

// ---- Polls -------------------------------------------------------------------------------------

TEST(UsagePollIsDue, DueAtEveryOrWhenTheClockWentBack) {
    const auto s = snapshot(t(0), {window("session", 0.2, Kind::shortWindow, std::nullopt, t(100000))});
    EXPECT_FALSE(s.pollIsDue(t(0), 300));
    EXPECT_FALSE(s.pollIsDue(t(299), 300));
    EXPECT_TRUE(s.pollIsDue(t(300), 300));
    EXPECT_TRUE(s.pollIsDue(t(301), 300));
    EXPECT_TRUE(s.pollIsDue(t(0) - seconds(1), 300));
    EXPECT_TRUE(s.pollIsDue(t(0) - microseconds(1), 300));
}

TEST(UsagePollIsDue, DueEarlyWhenAWindowResetSinceTheLastPoll) {
    const auto s = snapshot(t(0), {window("session", 0.9, Kind::shortWindow, std::nullopt, t(120)),
                                   window("opus", 0.9, Kind::model, std::nullopt, t(60))});
    EXPECT_FALSE(s.pollIsDue(t(119), 300));  // the model window's reset does not count
    EXPECT_TRUE(s.pollIsDue(t(120), 300));
}

TEST(UsageResetSinceLastPoll, StrictlyAfterTheLastPollAndNotAfterNow) {
    const auto withReset = [](Time resetsAt, Kind kind = Kind::shortWindow) {
        return snapshot(t(0), {window("w", 0.5, kind, std::nullopt, resetsAt)});
    };
    EXPECT_FALSE(withReset(t(0)).resetSinceLastPoll(t(10)));  // reset exactly at the last poll
    EXPECT_FALSE(withReset(t(1)).resetSinceLastPoll(t(0)));   // not reached yet
    EXPECT_TRUE(withReset(t(1)).resetSinceLastPoll(t(1)));
    EXPECT_TRUE(withReset(t(1)).resetSinceLastPoll(t(10)));
    EXPECT_FALSE(withReset(t(-5)).resetSinceLastPoll(t(10)));
    EXPECT_TRUE(withReset(t(1), Kind::longWindow).resetSinceLastPoll(t(10)));
    EXPECT_FALSE(withReset(t(1), Kind::model).resetSinceLastPoll(t(10)));
    EXPECT_FALSE(snapshot(t(0), {window("w", 0.5)}).resetSinceLastPoll(t(10)));  // no reset time

    // After a failed attempt the last poll is the attempt.
    const auto kept = withReset(t(100)).keepingMeasurement(FetchOutcome::loggedOut(), "Not logged in", t(100));
    EXPECT_FALSE(kept.resetSinceLastPoll(t(200)));
    const auto keptEarlier = withReset(t(100)).keepingMeasurement(FetchOutcome::loggedOut(), "Not logged in", t(99));
    EXPECT_TRUE(keptEarlier.resetSinceLastPoll(t(200)));
}

TEST(UsageKeepingMeasurement, PollCountsFromTheAttemptWhileStatusAgesFromTheMeasurement) {
    UsageSnapshot s = snapshot(t(0), {window("session", 0.4, Kind::shortWindow, std::nullopt, t(100000))});
    s.identity = Identity{"ann@example.com", "pro", std::nullopt};
    s.extras = {{UsageExtra::ResetCredits{1}}};
    s.tokens = TokenTotals{1, 2, TokenTotals::Scope::account};
    s.burnRates = std::map<std::string, double>{{"session", 3.0}};

    const auto failure = FetchOutcome::unavailable("Claude timed out.");
    const auto kept = s.keepingMeasurement(failure, "Claude timed out.", t(1000));

    EXPECT_EQ(kept.outcome, failure);
    EXPECT_EQ(kept.lastError, "Claude timed out.");
    EXPECT_EQ(kept.attemptedAt, t(1000));
    EXPECT_EQ(kept.lastPoll(), t(1000));
    UsageSnapshot expectedRest = kept;
    expectedRest.outcome = s.outcome;
    expectedRest.lastError = s.lastError;
    expectedRest.attemptedAt = s.attemptedAt;
    EXPECT_EQ(expectedRest, s);  // every measured field kept

    EXPECT_FALSE(kept.pollIsDue(t(1299), 300));
    EXPECT_TRUE(kept.pollIsDue(t(1300), 300));
    EXPECT_TRUE(s.pollIsDue(t(1000), 300));

    // An ok outcome recorded the same way still ages from fetchedAt.
    const auto keptOk = s.keepingMeasurement(FetchOutcome::ok(), "transient", t(1000));
    EXPECT_EQ(keptOk.status(t(1801), 1800), UsageStatus{UsageStatus::Stale{}});
    EXPECT_EQ(keptOk.status(t(1800), 1800), UsageStatus{UsageStatus::Ok{}});
}

TEST(UsageWith, ReplacesGivenFiguresAndKeepsAbsentOnes) {
    UsageSnapshot s = snapshot(t(0), {window("session", 0.4)});
    s.tokens = TokenTotals{1, 2, TokenTotals::Scope::account};
    s.burnRates = std::map<std::string, double>{{"session", 3.0}};
    const TokenTotals newTokens{5, 6, TokenTotals::Scope::thisMac};
    const std::map<std::string, double> newRates{{"session", 7.5}};

    const auto both = s.with(newTokens, newRates);
    EXPECT_EQ(both.tokens, newTokens);
    EXPECT_EQ(both.burnRates, newRates);
    EXPECT_EQ(both.windows, s.windows);

    const auto none = s.with(std::nullopt, std::nullopt);
    EXPECT_EQ(none, s);

    const auto tokensOnly = s.with(newTokens, std::nullopt);
    EXPECT_EQ(tokensOnly.tokens, newTokens);
    EXPECT_EQ(tokensOnly.burnRates, s.burnRates);

    const auto ratesOnly = s.with(std::nullopt, newRates);
    EXPECT_EQ(ratesOnly.tokens, s.tokens);
    EXPECT_EQ(ratesOnly.burnRates, newRates);
}

// ---- Redaction of a snapshot -------------------------------------------------------------------

TEST(UsageRedacted, ScrubsToolTextsAndKeepsEverythingElse) {
    const std::string bearer = "Authorization: Bearer abcdefghij0123456789";
    UsageSnapshot s = snapshot(t(0), {window("session", 0.4, Kind::shortWindow, std::nullopt, t(60)),
                                      window("opus", 0.7, Kind::model)},
                               FetchOutcome::unavailable("failed with token=abcdefgh1234", bearer));
    s.identity = Identity{"ann@example.com", "pro", std::nullopt};
    s.lastError = "password: hunter2hunter2";
    s.burnRates = std::map<std::string, double>{{"session", 3.0}};

    const auto r = s.redacted();
    const auto* outcome = std::get_if<FetchOutcome::Unavailable>(&r.outcome.value);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->reason, Redaction::clean("failed with token=abcdefgh1234"));
    EXPECT_EQ(outcome->raw, Redaction::clean(bearer));
    EXPECT_EQ(r.lastError, Redaction::clean("password: hunter2hunter2"));
    for (const std::string* text : {&outcome->reason, &*outcome->raw, &*r.lastError}) {
        EXPECT_EQ(text->find("abcdefgh1234"), std::string::npos) << *text;
        EXPECT_EQ(text->find("abcdefghij0123456789"), std::string::npos) << *text;
        EXPECT_EQ(text->find("hunter2hunter2"), std::string::npos) << *text;
        EXPECT_NE(text->find("[redacted]"), std::string::npos) << *text;
    }

    UsageSnapshot rest = r;
    rest.outcome = s.outcome;
    rest.lastError = s.lastError;
    EXPECT_EQ(rest, s);

    // Long tool output is cut to the redaction limit.
    const auto longRaw = snapshot(t(0), {}, FetchOutcome::unavailable("x", std::string(5000, 'a'))).redacted();
    EXPECT_EQ(std::get<FetchOutcome::Unavailable>(longRaw.outcome.value).raw, std::string(Redaction::limit, 'a'));
}

TEST(UsageRedacted, ApiKeySourceKeepsShortLabelsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"ANTHROPIC_API_KEY", "ANTHROPIC_API_KEY"},
        {"apiKeyHelper", "apiKeyHelper"},
        {"my key file", "[redacted]"},
        {std::string(41, 'a'), "[redacted]"},
    };
    for (const auto& [source, stored] : cases) {
        const auto r = snapshot(t(0), {}, FetchOutcome::apiKey(source)).redacted();
        EXPECT_EQ(r.outcome, FetchOutcome::apiKey(stored)) << source;
    }
}

TEST(UsageRedacted, OkSnapshotWithoutTextsIsUnchanged) {
    UsageSnapshot s = snapshot(t(0), {window("session", 0.4, Kind::shortWindow, std::nullopt, t(60)),
                                      window("opus", 0.7, Kind::model, "g")});
    s.extras = {{UsageExtra::LimitBucket{"token=abcdefgh1234", std::nullopt}}};
    EXPECT_EQ(s.redacted(), s);
    EXPECT_EQ(snapshot(t(0), {}, FetchOutcome::loggedOut()).redacted(), snapshot(t(0), {}, FetchOutcome::loggedOut()));
}

// ---- Plan names --------------------------------------------------------------------------------

TEST(PlanNameDisplay, CapitalisesLowerCaseWordsAndDropsSelfServe) {
    const std::pair<std::string, std::string> cases[] = {
        {"team_premium", "Team Premium"},
        {"max-5x", "Max 5x"},
        {"self_serve_pro", "Pro"},
        {"SELF-Serve pro", "Pro"},
        {"self_serve", "Self Serve"},
        {"pro", "Pro"},
        {"Pro", "Pro"},
        {"enterPRISE plan", "enterPRISE Plan"},
        {"__max__20x__", "Max 20x"},
        {"plus  team", "Plus Team"},
        {"", ""},
        {"___", "___"},
        {"- _", "- _"},
    };
    for (const auto& [plan, shown] : cases) EXPECT_EQ(PlanName::display(plan), shown) << plan;
}

}  // namespace
}  // namespace zumbrel
