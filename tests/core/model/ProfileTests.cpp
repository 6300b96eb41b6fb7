/*
 * Pins down the rules for naming, identifying, comparing and storing profiles. A name goes through
 * Slug and is joined to the provider's command name to form a ProfileID; Profile::make refuses a
 * bad name, while decoding JSON takes the id as it stands. Accounts are compared loosely by
 * matches, and drift uses a usage snapshot to tell whether a profile now sees a different account.
 * The two helpers sampleProfile and snapshotSeeing supply the profile and snapshot that the later
 * tests alter one field at a time. The texts shown on first run and the terminal preference are
 * covered at the end.
 */
#include <gtest/gtest.h>

#include "core/model/Profile.hpp"
#include "core/model/TerminalPreference.hpp"
#include "core/model/Usage.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid stored date.
Time at(const char* text) {
    return *StoredDate::parse(text);
}

TEST(ProviderTable, NamesAndCapabilities) {
    EXPECT_EQ(provider::cliName(Provider::antigravity), "agy");
    EXPECT_EQ(provider::rawValue(Provider::antigravity), "antigravity");
    EXPECT_EQ(provider::displayName(Provider::codex), "Codex");
    // The raw value and the command name are separate keys: agy is found only by fromCliName,
    // although both lookups lead to the same provider.
    EXPECT_EQ(provider::fromRawValue("agy"), std::nullopt);
    EXPECT_EQ(provider::fromRawValue("antigravity"), Provider::antigravity);
    EXPECT_EQ(provider::fromCliName("agy"), Provider::antigravity);
    EXPECT_EQ(provider::capabilities(Provider::claude).tokens,
              ProviderCapabilities::TokenSource::localTranscripts);
    EXPECT_EQ(provider::capabilities(Provider::codex).tokens, ProviderCapabilities::TokenSource::serverBuckets);
    EXPECT_EQ(provider::capabilities(Provider::antigravity), ProviderCapabilities{});
}

TEST(SlugValidate, AcceptsAndRejects) {
    // The longest accepted name has 26 letters and 6 digits, exactly 32 characters. The rejected
    // list holds the same text with one more digit, 33.
    for (const char* ok : {"a", "work", "a--b", "abcdefghijklmnopqrstuvwxyz012345", "x9"})
        EXPECT_TRUE(Slug::isValid(ok)) << ok;
    for (const char* bad : {"", "Work", "3rd", "work-", "-work", "w\xC3\xB6rk", "abcdefghijklmnopqrstuvwxyz0123456",
                            "a b", "a_b"})
        EXPECT_FALSE(Slug::isValid(bad)) << bad;
}

TEST(SlugValidate, ErrorSentenceNamesTheName) {
    try {
        Slug::validate("Work");
        FAIL();
    } catch (const Slug::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid profile name 'Work': use 1\u201332 lowercase letters, digits or dashes, "
                     "starting with a letter.");
        EXPECT_EQ(e.name(), "Work");
    }
}

TEST(SlugMake, DerivesFromFreeText) {
    const std::string forty(40, 'q');
    const std::string thirtyOne(31, 'q');
    // Runs of other characters become one dash and dashes at the ends are dropped, so --a__b--
    // gives a-b. The result is cut at 32 characters without a second trim: 31 q's and " more" give
    // 31 q's and a final dash.
    const std::pair<std::string, std::string> cases[] = {
        {"My Work Account", "my-work-account"},
        {"--a__b--", "a-b"},
        {"  ", ""},
        {"3rd", "3rd"},
        {forty, std::string(32, 'q')},
        {thirtyOne + " more", thirtyOne + "-"},
        {"\xC3\x9Cn\xC3\xAF" "code", "\xC3\xBCn\xC3\xAF" "code"},  // Ünïcode keeps its accents, lowered
        {"Jane.Doe+tag", "jane-doe-tag"},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(Slug::make(text), slug) << text;
    // A made slug may still be invalid, as with this final dash, an empty result or a leading
    // digit. Callers have to check it before using it as a name.
    EXPECT_FALSE(Slug::isValid(Slug::make(thirtyOne + " more")));
}

TEST(SlugSuggestion, FromEmail) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"jane.doe@example.com", "jane-doe"},
        {"info@acme.io", "acme"},
        {"hi@acme.io", "acme"},
        {"Admin@Acme.io", "acme"},
        {"123@456.com", std::nullopt},
        {"jo@acme.io", "acme"},  // too short a local part
        {"no-at-sign", std::nullopt},
        {"a@b@c", std::nullopt},
        {"@acme.io", std::nullopt},
        {"jane@", std::nullopt},
        {"user@.com", "com"},   // empty labels are dropped
        {"user@-.io", std::nullopt},  // the first label makes no valid name
    };
    for (const auto& [email, expected] : cases) EXPECT_EQ(Slug::suggestion(email), expected) << email;
}

TEST(ProfileIDForm, PrefixAndValidity) {
    EXPECT_EQ(ProfileID(Provider::antigravity, "main").rawValue, "agy-main");
    EXPECT_EQ(ProfileID(Provider::claude, "work").rawValue, "claude-work");
    EXPECT_EQ(ProfileID("codex-home").provider(), Provider::codex);
    // Building an ID from text does no checking, so these values can exist until isValid is asked.
    // The prefix has to be the command name, which is why antigravity-main fails while agy-main is
    // right.
    for (const char* bad : {"claude-../../x", "claude-", "claude", "antigravity-main", "claude-Work", "work",
                            "claude-a/b", ""})
        EXPECT_FALSE(ProfileID(bad).isValid()) << bad;
    EXPECT_LT(ProfileID("claude-a"), ProfileID("claude-b"));
}

TEST(AccountMatches, CaseOfEmailAndKnownOrganizations) {
    // An organization counts only when both sides have one, so a missing one matches A in either
    // direction. When both are known they are compared with case, and A differs from a.
    const Account a("Jane@Example.com", std::nullopt);
    EXPECT_TRUE(a.matches(Account("jane@example.com", std::string("A"))));
    EXPECT_TRUE(Account("jane@example.com", std::string("A")).matches(a));
    EXPECT_FALSE(Account("jane@example.com", std::string("A")).matches(Account("jane@example.com", std::string("a"))));
    EXPECT_FALSE(a.matches(Account("john@example.com", std::nullopt)));
    // Case is ignored beyond ASCII too: Ä and ä are the same letter here.
    EXPECT_TRUE(Account("\xC3\x84nne@x.de", std::nullopt).matches(Account("\xC3\xA4NNE@X.DE", std::nullopt)));
}

TEST(AccountFromIdentity, NeedsAnEmail) {
    EXPECT_EQ(Account::from(std::nullopt), std::nullopt);
    // An empty email counts as none, so no Account with a blank address comes out of an identity.
    EXPECT_EQ(Account::from(Identity{std::string(""), std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(Account::from(Identity{std::nullopt, std::string("pro"), std::string("o")}), std::nullopt);
    EXPECT_EQ(Account::from(Identity{std::string("a@b.c"), std::string("pro"), std::string("o")}),
              Account("a@b.c", std::string("o")));
}

Profile sampleProfile() {
    // The account has no organization, and the date has milliseconds, which the JSON and rounding
    // tests below depend on.
    Profile p = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath("/h/profiles/claude/work"),
                              ProfileState::active, false, at("2024-05-01T12:34:56.789Z"));
    p.account = Account("jane@example.com", std::nullopt);
    return p;
}

UsageSnapshot snapshotSeeing(std::optional<std::string> email) {
    UsageSnapshot s;
    s.profileID = ProfileID("claude-work");
    s.fetchedAt = at("2024-05-02T00:00:00Z");
    s.outcome = FetchOutcome::ok();
    // No email leaves the identity out altogether, whereas an empty string gives an identity with
    // a blank email. Drift has to cope with both.
    if (email) s.identity = Identity{std::move(email), std::nullopt, std::nullopt};
    return s;
}

TEST(ProfileMake, ValidatesTheNameFirst) {
    EXPECT_THROW(Profile::make(Provider::codex, "Bad Name", "x", ProfileHome::makeDefault(), ProfileState::pending,
                               false, Time{}),
                 Slug::Error);
    const Profile p = Profile::make(Provider::antigravity, "main", "Main", ProfileHome::makeDefault(),
                                    ProfileState::pending, true, Time{});
    EXPECT_EQ(p.id.rawValue, "agy-main");
    EXPECT_EQ(p.account, std::nullopt);
    EXPECT_TRUE(p.isDefault());
}

TEST(ProfileDrift, OnlyWhenARecordedAccountDiffers) {
    Profile p = sampleProfile();
    const auto other = snapshotSeeing("john@example.com");
    // Drift returns the account that was seen, not the recorded one. A difference in case, a blank
    // email, a missing identity or a missing snapshot is not drift.
    EXPECT_EQ(p.drift(other), Account("john@example.com", std::nullopt));
    EXPECT_EQ(p.drift(snapshotSeeing("JANE@example.com")), std::nullopt);
    EXPECT_EQ(p.drift(snapshotSeeing(std::string(""))), std::nullopt);
    EXPECT_EQ(p.drift(snapshotSeeing(std::nullopt)), std::nullopt);
    EXPECT_EQ(p.drift(std::optional<UsageSnapshot>()), std::nullopt);
    // With no recorded account there is nothing to differ from, even though the same snapshot
    // drifted above.
    p.account.reset();
    EXPECT_EQ(p.drift(other), std::nullopt);
}

TEST(ProfileJson, RoundTripAndShape) {
    const Profile p = sampleProfile();
    const Json j = p;
    // A home is written as an object with one key naming the case, and its value sits under _0.
    // The default home has no value and becomes an empty object.
    EXPECT_EQ(j["home"], Json::parse(R"({"path":{"_0":"/h/profiles/claude/work"}})"));
    EXPECT_EQ(j["createdAt"], "2024-05-01T12:34:56.789Z");
    EXPECT_EQ(j["account"], Json::parse(R"({"email":"jane@example.com"})"));
    // Going through text, not just the Json object, also puts dump and parse to the test.
    const Profile back = json::decode<Profile>(json::parse(json::dump(j)));
    EXPECT_EQ(back, p);
    EXPECT_TRUE(back.isSameAccount(p));

    Profile plain = p;
    // A missing account leaves its key out of the object instead of writing null.
    plain.account.reset();
    plain.home = ProfileHome::makeDefault();
    const Json k = plain;
    EXPECT_FALSE(k.contains("account"));
    EXPECT_EQ(k["home"], Json::parse(R"({"default":{}})"));
    EXPECT_EQ(json::decode<Profile>(k), plain);
}

TEST(ProfileJson, ReadChecksOnlyTheShape) {
    Json j = Json(sampleProfile());
    // Decoding accepts any string as an id, so whoever reads stored profiles must still call
    // isValid.
    j["id"] = "anything at all";
    EXPECT_EQ(json::decode<Profile>(j).id.rawValue, "anything at all");

    // In order: two cases at once, no case, an unknown case, and a path without its value.
    const char* broken[] = {
        R"({"default":{},"path":{"_0":"/x"}})",
        R"({})",
        R"({"elsewhere":{}})",
        R"({"path":{}})",
    };
    for (const char* home : broken) {
        Json bad = Json(sampleProfile());
        bad["home"] = Json::parse(home);
        EXPECT_THROW(json::decode<Profile>(bad), json::DecodeError) << home;
    }
    Json twoKeys = Json(sampleProfile());
    twoKeys["home"] = Json::parse(broken[0]);
    try {
        json::decode<Profile>(twoKeys);
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(e.path(), "home");
    }
    // These keys are required. The account is not among them, because a profile without one is
    // written without the key.
    for (const char* key : {"id", "provider", "name", "home", "state", "hidden", "createdAt"}) {
        Json missing = Json(sampleProfile());
        missing.erase(key);
        EXPECT_THROW(json::decode<Profile>(missing), json::DecodeError) << key;
    }
    Json unknownState = Json(sampleProfile());
    unknownState["state"] = "frozen";
    EXPECT_THROW(json::decode<Profile>(unknownState), json::DecodeError);
}

TEST(ProfileIsSameAccount, IdHomeAndMilliseconds) {
    const Profile p = sampleProfile();
    Profile q = p;
    q.name = "Renamed";
    q.hidden = true;
    q.state = ProfileState::removing;
    q.account.reset();
    // 789 ms plus 400 µs still rounds to 789. The further 200 µs make 789.6, which rounds to 790
    // and counts as another account.
    q.createdAt += std::chrono::microseconds(400);  // same millisecond once rounded
    EXPECT_TRUE(p.isSameAccount(q));
    q.createdAt += std::chrono::microseconds(200);
    EXPECT_FALSE(p.isSameAccount(q));
    Profile r = p;
    r.home = ProfileHome::makeDefault();
    EXPECT_FALSE(p.isSameAccount(r));
}

TEST(FirstRunText, CommandsAndHint) {
    EXPECT_EQ(FirstRun::addCommand(), "zumbrel profile add claude --name Work");
    // Quotes go round the value of ZUMBREL_HOME and not the whole assignment, because a shell
    // would take a fully quoted assignment for the name of a command.
    EXPECT_EQ(FirstRun::addCommand("/Applications/My Apps/zumbrel", std::string("/tmp/z h")),
              "ZUMBREL_HOME='/tmp/z h' '/Applications/My Apps/zumbrel' profile add claude --name Work");
    EXPECT_EQ(FirstRun::listHint(),
              "No profiles yet. Add an account in Zumbrel's Settings \u2192 Profiles, or run "
              "`zumbrel profile add claude --name Work`.");
}

TEST(TerminalPreferenceJson, UnknownTextsReadAsAutomatic) {
    EXPECT_EQ(json::decode<TerminalPreference>(Json("ghostty")), TerminalPreference::ghostty);
    // Text that isn't recognized, including a known name in the wrong case, falls back to
    // automatic so that it doesn't make the read fail. A value that isn't text is still an error.
    EXPECT_EQ(json::decode<TerminalPreference>(Json("wezterm")), TerminalPreference::automatic);
    EXPECT_EQ(json::decode<TerminalPreference>(Json("Terminal")), TerminalPreference::automatic);
    EXPECT_THROW(json::decode<TerminalPreference>(Json(3)), json::DecodeError);
    // The fallback belongs to decoding; fromRawValue reports unknown text as no value.
    EXPECT_EQ(terminal_preference::fromRawValue("wezterm"), std::nullopt);
    EXPECT_EQ(terminal_preference::fromRawValue("Terminal"), std::nullopt);
    EXPECT_EQ(json::encode(TerminalPreference::iterm), Json("iterm"));
}

}  // namespace
}  // namespace zumbrel
