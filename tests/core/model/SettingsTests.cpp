/*
 * Checks how Settings is read from and written to JSON, and which limits hold when members are
 * assigned in memory. Most tests pass a text through read() and compare whole Settings values or
 * single members. Two kinds of limit are kept apart: decoding pulls the three top-level numbers
 * into range, while assignment limits the poll interval alone. The rest settles which inputs throw
 * json::DecodeError, which fall back to a default, and what a provider without a fallback entry
 * gets.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/model/Settings.hpp"

namespace zumbrel {
namespace {

// Parses first and decodes second, so the texts in the rejection tests are well-formed JSON that
// fails for its shape, type or value.
Settings read(std::string_view text) {
    return json::decode<Settings>(json::parse(text));
}

TEST(SettingsJson, EmptyObjectReadsDefaultsAndWritesEveryMember) {
    const auto settings = read("{}");
    // Comparing with Settings{} ties the decoder's defaults to the constructor's. The literals
    // below then fix the values themselves, so a change made to both sides at once still fails.
    EXPECT_EQ(settings, Settings{});
    EXPECT_EQ(settings.pollIntervalMinutes, 5);
    EXPECT_EQ(settings.minRemainingFraction, 0.2);
    EXPECT_EQ(settings.staleAfterMinutes, 30);
    EXPECT_EQ(settings.menuBarMode, Settings::MenuBarMode::iconOnly);
    EXPECT_EQ(settings.pinnedProfile, std::nullopt);
    EXPECT_TRUE(settings.fallback.empty());
    EXPECT_TRUE(settings.statusLineTip);
    EXPECT_EQ(settings.terminal, TerminalPreference::automatic);

    // pinnedProfile is the one member left out: an empty optional writes no key at all, not a
    // null. The others are written even when they equal their defaults.
    EXPECT_EQ(json::encode(settings), json::parse(R"({
        "pollIntervalMinutes": 5,
        "minRemainingFraction": 0.2,
        "staleAfterMinutes": 30,
        "menuBarMode": "iconOnly",
        "fallback": {},
        "notifications": {
            "nearLimitEnabled": true,
            "nearLimitThreshold": 0.9,
            "expiringEnabled": true,
            "expiringMinRemaining": 0.5,
            "expiringWithinHours": 12,
            "resetEnabled": true
        },
        "statusLineTip": true,
        "terminal": "automatic"
    })"));
}

TEST(SettingsJson, NullMembersCountAsMissing) {
    // This leniency holds for top-level members; a null inside the notifications object throws
    // instead.
    EXPECT_EQ(read(R"({"pollIntervalMinutes":null,"minRemainingFraction":null,"staleAfterMinutes":null,
                       "menuBarMode":null,"pinnedProfile":null,"fallback":null,"notifications":null,
                       "statusLineTip":null,"terminal":null})"),
              Settings{});
}

TEST(SettingsJson, ChosenValuesRoundTrip) {
    Settings settings;
    settings.pollIntervalMinutes = 15;
    settings.minRemainingFraction = 0.35;
    // The numbers have to lie within the ranges that reading enforces. A value of 20000 here would
    // come back as 10080 and break the equality below.
    settings.staleAfterMinutes = 120;
    settings.menuBarMode = Settings::MenuBarMode::useItOrLoseIt;
    settings.pinnedProfile = ProfileID("claude-work");
    settings.fallback = {{Provider::claude, Mapping::makeProfile(ProfileID("claude-work"))},
                         {Provider::antigravity, Mapping::makeAuto()}};
    settings.notifications.nearLimitEnabled = false;
    settings.notifications.nearLimitThreshold = 0.75;
    settings.notifications.expiringWithinHours = 6.5;
    settings.notifications.resetEnabled = false;
    settings.statusLineTip = false;
    settings.terminal = TerminalPreference::ghostty;

    const auto written = json::encode(settings);
    EXPECT_EQ(written["pinnedProfile"], "claude-work");
    // A mapping is written as an object whose single key names its case. The profile sits under
    // "_0", and the case without a value holds an empty object.
    EXPECT_EQ(written["fallback"], json::parse(R"({"claude":{"profile":{"_0":"claude-work"}},
                                                   "antigravity":{"auto":{}}})"));
    EXPECT_EQ(json::decode<Settings>(written), settings);
    EXPECT_EQ(std::hash<Settings>{}(json::decode<Settings>(written)), std::hash<Settings>{}(settings));
}

TEST(SettingsJson, ReadingPullsNumbersIntoRange) {
    // Each row sets one number and expects the other two at their defaults of 5, 0.2 and 30, so a
    // clamp that touches the wrong member shows up.
    struct Case {
        const char* text;
        int poll;
        double fraction;
        int stale;
    };
    // The ranges are 1 to 60, 0 to 1 and 1 to 10080, ends included. 7.0 is taken as a whole
    // number, and ten billion, too large for a 32-bit int, still ends at the nearest limit.
    const Case cases[] = {
        {R"({"pollIntervalMinutes":0})", 1, 0.2, 30},
        {R"({"pollIntervalMinutes":-3})", 1, 0.2, 30},
        {R"({"pollIntervalMinutes":90})", 60, 0.2, 30},
        {R"({"pollIntervalMinutes":60})", 60, 0.2, 30},
        {R"({"pollIntervalMinutes":7.0})", 7, 0.2, 30},
        {R"({"pollIntervalMinutes":10000000000})", 60, 0.2, 30},
        {R"({"pollIntervalMinutes":-10000000000})", 1, 0.2, 30},
        {R"({"minRemainingFraction":-1})", 5, 0.0, 30},
        {R"({"minRemainingFraction":-0.5})", 5, 0.0, 30},
        {R"({"minRemainingFraction":1.5})", 5, 1.0, 30},
        {R"({"minRemainingFraction":2})", 5, 1.0, 30},
        {R"({"minRemainingFraction":0})", 5, 0.0, 30},
        {R"({"staleAfterMinutes":0})", 5, 0.2, 1},
        {R"({"staleAfterMinutes":100000})", 5, 0.2, 10080},
        {R"({"staleAfterMinutes":20000})", 5, 0.2, 10080},
        {R"({"staleAfterMinutes":10080})", 5, 0.2, 10080},
        {R"({"staleAfterMinutes":-1})", 5, 0.2, 1},
    };
    for (const auto& k : cases) {
        const auto settings = read(k.text);
        EXPECT_EQ(settings.pollIntervalMinutes, k.poll) << k.text;
        EXPECT_EQ(settings.minRemainingFraction, k.fraction) << k.text;
        EXPECT_EQ(settings.staleAfterMinutes, k.stale) << k.text;
    }
}

TEST(SettingsAssignment, OnlyPollIntervalIsClamped) {
    Settings settings;
    for (const auto& [assigned, stored] : std::initializer_list<std::pair<int, int>>{
             {0, 1}, {-3, 1}, {120, 60}, {1, 1}, {60, 60}, {17, 17}, {INT_MIN, 1}, {INT_MAX, 60}}) {
        // The clamp happens on assignment, so the value is already in range when it is next read:
        // 120 gives 60 at once.
        settings.pollIntervalMinutes = assigned;
        EXPECT_EQ(settings.pollIntervalMinutes, stored) << assigned;
    }

    // In-place changes are clamped too, without overflowing on the way.
    settings.pollIntervalMinutes = 58;
    settings.pollIntervalMinutes += 5;
    EXPECT_EQ(settings.pollIntervalMinutes, 60);
    // With a 32-bit int, 60 + INT_MAX doesn't fit, and signed overflow is undefined, so clamping
    // after a plain int addition would come too late.
    settings.pollIntervalMinutes += INT_MAX;
    EXPECT_EQ(settings.pollIntervalMinutes, 60);
    ++settings.pollIntervalMinutes;
    EXPECT_EQ(settings.pollIntervalMinutes, 60);
    settings.pollIntervalMinutes -= 100;
    EXPECT_EQ(settings.pollIntervalMinutes, 1);
    // Negating the step is no way out, because -INT_MIN isn't an int either. From 1 the exact
    // result is 2147483649, which ends at 60.
    settings.pollIntervalMinutes -= INT_MIN;  // a negative step moves up
    EXPECT_EQ(settings.pollIntervalMinutes, 60);
    settings.pollIntervalMinutes -= INT_MAX;
    EXPECT_EQ(settings.pollIntervalMinutes, 1);
    --settings.pollIntervalMinutes;
    EXPECT_EQ(settings.pollIntervalMinutes, 1);
    // Construction from an int clamps as well, and the conversion is implicit.
    const Settings::PollInterval constructed = 0;
    EXPECT_EQ(constructed, 1);

    // The other members keep what is assigned.
    settings.staleAfterMinutes = 0;
    settings.minRemainingFraction = 2;
    // Read from JSON, 0 and 2 would become 1 and 1.0. Code that gets a Settings filled in memory
    // can't rely on those ranges.
    EXPECT_EQ(settings.staleAfterMinutes, 0);
    EXPECT_EQ(settings.minRemainingFraction, 2.0);
    settings.notifications.nearLimitThreshold = 7;
    EXPECT_EQ(settings.notifications.nearLimitThreshold, 7.0);

    EXPECT_EQ(Settings::pollIntervalRange.lowerBound, 1);
    EXPECT_EQ(Settings::pollIntervalRange.upperBound, 60);
}

TEST(SettingsJson, NotificationsMustBeCompleteAndAreNotClamped) {
    // Holds five of the six members, so each use below decides what happens to resetEnabled. The
    // 1.5 and -1 lie outside 0 to 1 and must come back unchanged.
    const std::string complete = R"("nearLimitEnabled":false,"nearLimitThreshold":1.5,"expiringEnabled":false,
                                    "expiringMinRemaining":-1,"expiringWithinHours":0)";
    const auto settings = read(R"({"notifications":{)" + complete + R"(,"resetEnabled":false}})");
    // Filled by position, so this depends on the member order of Notifications.
    const Settings::Notifications expected{false, 1.5, false, -1, 0, false};
    EXPECT_EQ(settings.notifications, expected);

    try {
        read(R"({"notifications":{)" + complete + "}}");
        ADD_FAILURE() << "read notifications without resetEnabled";
    } catch (const json::DecodeError& e) {
        // The path names the enclosing object; the missing key is found in the reason.
        EXPECT_EQ(e.path(), "notifications");
        EXPECT_NE(e.reason().find("resetEnabled"), std::string::npos) << e.reason();
    }
    EXPECT_THROW(read(R"({"notifications":{)" + complete + R"(,"resetEnabled":null}})"), json::DecodeError);
    // An empty object is an error, while leaving notifications out or giving null yields the
    // defaults.
    EXPECT_THROW(read(R"({"notifications":{}})"), json::DecodeError);
}

TEST(SettingsJson, WrongTypesAndUnknownTextsFail) {
    // 5.5 and 1e30 fail although 7.0 and ten billion are accepted for the same member. Enumeration
    // texts are case-sensitive, and terminal fails here for not being a text, since an unknown
    // text falls back.
    for (const char* text : {
             R"([])",
             R"({"pollIntervalMinutes":"5"})",
             R"({"pollIntervalMinutes":5.5})",
             R"({"pollIntervalMinutes":1e30})",
             R"({"minRemainingFraction":"0.2"})",
             R"({"staleAfterMinutes":true})",
             R"({"menuBarMode":"compact"})",
             R"({"menuBarMode":"IconOnly"})",
             R"({"menuBarMode":0})",
             R"({"pinnedProfile":5})",
             R"({"fallback":[]})",
             R"({"fallback":{"gemini":{"auto":{}}}})",
             R"({"fallback":{"claude":{}}})",
             R"({"fallback":{"claude":"auto"}})",
             R"({"notifications":true})",
             R"({"notifications":{"nearLimitEnabled":true,"nearLimitThreshold":"high","expiringEnabled":true,
                 "expiringMinRemaining":0.5,"expiringWithinHours":12,"resetEnabled":true}})",
             R"({"statusLineTip":"yes"})",
             R"({"terminal":3})",
         })
        EXPECT_THROW(read(text), json::DecodeError) << text;
}

TEST(SettingsJson, EnumerationTexts) {
    EXPECT_EQ(read(R"({"menuBarMode":"meter"})").menuBarMode, Settings::MenuBarMode::meter);
    EXPECT_EQ(read(R"({"menuBarMode":"useItOrLoseIt"})").menuBarMode, Settings::MenuBarMode::useItOrLoseIt);
    EXPECT_EQ(read(R"({"terminal":"herdr"})").terminal, TerminalPreference::herdr);
    // A terminal this version doesn't know falls back instead of making the file unreadable.
    EXPECT_EQ(read(R"({"terminal":"wezterm"})").terminal, TerminalPreference::automatic);
    EXPECT_EQ(json::enumCases<Settings::MenuBarMode>(),
              (std::vector{Settings::MenuBarMode::iconOnly, Settings::MenuBarMode::useItOrLoseIt,
                           Settings::MenuBarMode::meter}));
}

TEST(SettingsFallback, ToolWithoutEntryHasNone) {
    const auto settings = read(R"({"fallback":{"codex":{"auto":{}},"claude":{"profile":{"_0":"claude-home"}}}})");
    EXPECT_EQ(settings.fallbackFor(Provider::codex), Mapping::makeAuto());
    EXPECT_EQ(settings.fallbackFor(Provider::claude), Mapping::makeProfile(ProfileID("claude-home")));
    // No entry gives nullopt and not an automatic mapping, so a caller can tell "nothing set" from
    // a chosen auto.
    EXPECT_EQ(settings.fallbackFor(Provider::antigravity), std::nullopt);
    EXPECT_EQ(Settings{}.fallbackFor(Provider::codex), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
