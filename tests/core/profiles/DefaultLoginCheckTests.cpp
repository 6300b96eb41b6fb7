/*
 * Checks how the logins of the tools' default setups are found, cached and compared with the known
 * profiles. `refresh()` asks an adapter for each tool and writes the answers to
 * `default-logins.json`, `cache().read()` gives them back, and `untracked()` compares logins with
 * profiles from its arguments alone. The tests keep shared pointers to their fake adapters, so
 * changing a fake's identity changes what the next `refresh()` of the same object finds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/profiles/DefaultLoginCheck.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A fixed instant that the context's clock returns, so the creation time of the profile handed to
// an adapter can be compared exactly.
const Time now = Time(std::chrono::sys_days(std::chrono::year{2025} / 7 / 1)) + 8h;

// A tool that reports a fixed identity (or none) and remembers which profiles it was asked about.
class FakeAdapter final : public ProviderAdapter {
public:
    FakeAdapter(Provider provider, std::optional<Identity> identity)
        : provider_(provider), identity(std::move(identity)) {}

    Provider provider() const override { return provider_; }
    UsageSnapshot fetchUsage(const Profile&, const AdapterContext&, std::stop_token) const override { return {}; }
    std::optional<Identity> fetchIdentity(const Profile& profile, const AdapterContext&,
                                          std::stop_token) const override {
        // Keeps a copy, as the profile is passed by reference and need not outlive the call.
        asked.push_back(profile);
        return identity;
    }

    Provider provider_;
    std::optional<Identity> identity;
    // Mutable because `fetchIdentity()` is const in the interface and still has to record the
    // question.
    mutable std::vector<Profile> asked;
};

// The organization comes before the plan here, while Identity takes the plan first. Both are
// optional strings, so swapping them would compile without a word.
Identity person(std::string email, std::optional<std::string> organization = std::nullopt,
                std::optional<std::string> plan = std::nullopt) {
    return Identity{std::move(email), std::move(plan), std::move(organization)};
}

class DefaultLoginCheckTest : public ::testing::Test {
protected:
    // The lookup captures the map by value, since callers often pass a temporary that is gone
    // before `refresh()` runs. The copy still points to the same fakes, so a test sees what they
    // were asked.
    DefaultLoginCheck check(const std::map<Provider, std::shared_ptr<FakeAdapter>>& adapters) const {
        return DefaultLoginCheck(paths, context, [adapters](Provider p) -> std::shared_ptr<const ProviderAdapter> {
            const auto it = adapters.find(p);
            // Null stands for a tool without an adapter, which `refresh()` has to pass over.
            return it == adapters.end() ? nullptr : it->second;
        });
    }

    // The members below take their folders from `tmp` and `paths`, so this order of declaration
    // must stay.
    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
    AdapterContext context{nullptr, nullptr, {}, tmp / "me", [] { return now; }, nullptr, 5s, tmp / "cwd"};
    fs::path file = paths.state() / "default-logins.json";
};

TEST_F(DefaultLoginCheckTest, RefreshAsksEachToolAboutItsDefaultSetupAndCachesTheAnswers) {
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, person("ann@example.com", "Acme", "max"));
    auto codex = std::make_shared<FakeAdapter>(Provider::codex, std::nullopt);
    // This fake would report a login, but it must neither be asked nor appear in the result:
    // having an adapter is not enough for this tool.
    auto agy = std::make_shared<FakeAdapter>(Provider::antigravity, person("ann@example.com"));
    const DefaultLoginCheck subject = check({{Provider::claude, claude}, {Provider::codex, codex},
                                             {Provider::antigravity, agy}});

    const DefaultLoginCheck::Logins found = subject.refresh();
    EXPECT_EQ(found, (DefaultLoginCheck::Logins{{Provider::claude, person("ann@example.com", "Acme", "max")}}));
    // Parsed before comparing, so the layout of the file does not matter. Codex reported nobody
    // and therefore has no key at all, rather than a null.
    EXPECT_EQ(Json::parse(readFile(file)),
              Json::parse(R"({"claude": {"email": "ann@example.com", "organization": "Acme", "plan": "max"}})"));
    EXPECT_EQ(subject.cache().read(), found);

    // The stand-in profile: the tool's default setup, never stored.
    ASSERT_EQ(claude->asked.size(), 1u);
    // A reference into the fake's vector, valid only until the next `refresh()` appends to it; the
    // second call comes after its last use.
    const Profile& asked = claude->asked[0];
    EXPECT_EQ(asked.id, ProfileID("claude-default"));
    EXPECT_EQ(asked.name, "Default");
    EXPECT_TRUE(asked.isDefault());
    EXPECT_EQ(asked.state, ProfileState::active);
    EXPECT_FALSE(asked.hidden);
    EXPECT_FALSE(asked.account);
    EXPECT_EQ(asked.createdAt, now);
    ASSERT_EQ(codex->asked.size(), 1u);
    EXPECT_EQ(codex->asked[0].id, ProfileID("codex-default"));
    EXPECT_TRUE(agy->asked.empty());
    EXPECT_FALSE(fs::exists(paths.config()));

    // A tool that signed out disappears from the cache.
    claude->identity.reset();
    // The cache is replaced as a whole and not merged: Claude's entry goes as Codex's appears. An
    // organization or plan that is not known is left out of the JSON.
    codex->identity = person("bo@example.com");
    EXPECT_EQ(subject.refresh(), (DefaultLoginCheck::Logins{{Provider::codex, person("bo@example.com")}}));
    EXPECT_EQ(Json::parse(readFile(file)), Json::parse(R"({"codex": {"email": "bo@example.com"}})"));
}

// The lookup returns null for Claude here, and that must not stop the question to Codex.
TEST_F(DefaultLoginCheckTest, AToolWithoutAnAdapterIsSkipped) {
    auto codex = std::make_shared<FakeAdapter>(Provider::codex, person("bo@example.com"));
    EXPECT_EQ(check({{Provider::codex, codex}}).refresh(),
              (DefaultLoginCheck::Logins{{Provider::codex, person("bo@example.com")}}));
}

TEST_F(DefaultLoginCheckTest, TheCacheIsReplacedEvenWhenItWasUnreadableAndAWriteFailureIsIgnored) {
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, person("ann@example.com"));
    const DefaultLoginCheck subject = check({{Provider::claude, claude}});

    // The old content cannot be parsed. Writing must not depend on reading it first, or one
    // damaged file would block the cache for good.
    writeFile(file, "{ not json");
    EXPECT_EQ(subject.refresh().size(), 1u);
    EXPECT_EQ(subject.cache().read().size(), 1u);

    // The state folder cannot hold files: the answers still come back.
    fs::remove_all(paths.state());
    // A regular file where the folder should be makes any write below it fail, even for the
    // superuser, whom missing permissions would not stop.
    writeFile(paths.state(), "in the way");
    EXPECT_EQ(subject.refresh(), (DefaultLoginCheck::Logins{{Provider::claude, person("ann@example.com")}}));
}

TEST_F(DefaultLoginCheckTest, ACancelledRefreshLeavesTheCacheAlone) {
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, person("ann@example.com"));
    const DefaultLoginCheck subject = check({{Provider::claude, claude}});
    (void)subject.refresh();
    // The first refresh ran to its end, so there is an entry for Claude that could get lost.
    const std::string before = readFile(file);

    // Cancelled tools report nobody; that must not read as "signed out".
    claude->identity.reset();
    // The stop is requested before the call. Without it, the same empty answer would remove Claude
    // from the file, as the first test shows.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(subject.refresh(stop.get_token()).empty());
    EXPECT_EQ(readFile(file), before);
}

// The id is made of the tool's name and the slug, `claude-work` for instance, and the snapshots in
// the table below are keyed by it. The folder under `/p` is only a name and is never created.
Profile profileOf(Provider provider, const std::string& slug, std::optional<Account> account = std::nullopt,
                  ProfileState state = ProfileState::active, bool hidden = false) {
    Profile p = Profile::make(provider, slug, slug, ProfileHome::makePath("/p/" + slug), state, hidden, now);
    p.account = std::move(account);
    return p;
}

// The id is needed inside the snapshot as well as for the map's key; the remaining fields keep
// their defaults.
UsageSnapshot seen(const std::string& id, std::optional<Identity> identity) {
    UsageSnapshot snapshot;
    snapshot.profileID = ProfileID(id);
    snapshot.identity = std::move(identity);
    return snapshot;
}

// A profile tracks a default login when the tool is the same, the e-mails match regardless of
// letter case and the organizations do not contradict each other; one unknown organization is no
// contradiction. The profile's recorded account decides, and its last snapshot is used only when
// there is none.
TEST(DefaultLoginCheckUntracked, WhichDefaultLoginsNoProfileTracks) {
    const DefaultLoginCheck::Logins defaults = {
        {Provider::claude, person("Ann@Example.com", "Acme", "max")},
        {Provider::codex, person("bo@example.com")},
    };
    const Account claudeLogin("Ann@Example.com", std::string("Acme"));
    const Account codexLogin("bo@example.com", std::nullopt);

    struct Case {
        std::string name;
        std::vector<Profile> profiles;
        std::map<ProfileID, UsageSnapshot> snapshots;
        // Holds accounts and not identities: the plan "max" of Claude's login plays no part in the
        // result.
        std::map<Provider, Account> expected;
    };
    const std::vector<Case> cases = {
        {"no profiles", {}, {}, {{Provider::claude, claudeLogin}, {Provider::codex, codexLogin}}},
        {"recorded e-mail in other letter case, organization unknown on one side",
         {profileOf(Provider::claude, "work", Account("ann@example.COM", std::nullopt))},
         {},
         {{Provider::codex, codexLogin}}},
        {"different known organizations",
         {profileOf(Provider::claude, "work", Account("ann@example.com", std::string("Other")))},
         {},
         {{Provider::claude, claudeLogin}, {Provider::codex, codexLogin}}},
        {"a pending profile known only by its last snapshot; hidden profiles count",
         {profileOf(Provider::claude, "new", std::nullopt, ProfileState::pending),
          profileOf(Provider::codex, "old", Account("bo@example.com", std::nullopt), ProfileState::active, true)},
         {{ProfileID("claude-new"), seen("claude-new", person("ann@example.com"))}},
         {}},
        {"the recorded account wins over the snapshot",
         {profileOf(Provider::claude, "work", Account("someone@example.com", std::nullopt))},
         {{ProfileID("claude-work"), seen("claude-work", person("ann@example.com"))}},
         {{Provider::claude, claudeLogin}, {Provider::codex, codexLogin}}},
        {"a snapshot with an empty e-mail tracks nothing",
         {profileOf(Provider::claude, "work")},
         {{ProfileID("claude-work"), seen("claude-work", person(""))}},
         {{Provider::claude, claudeLogin}, {Provider::codex, codexLogin}}},
        {"another tool's profile does not track it",
         {profileOf(Provider::codex, "ann", Account("ann@example.com", std::string("Acme")))},
         {},
         {{Provider::claude, claudeLogin}, {Provider::codex, codexLogin}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultLoginCheck::untracked(defaults, c.profiles, c.snapshots), c.expected) << c.name;
    }

    // Logins without an e-mail are never reported; no logins, no result.
    EXPECT_TRUE(DefaultLoginCheck::untracked({{Provider::claude, person("")}, {Provider::codex, Identity{}}}, {}, {})
                    .empty());
    EXPECT_TRUE(DefaultLoginCheck::untracked({}, {profileOf(Provider::claude, "work")}, {}).empty());
}

}  // namespace
}  // namespace zumbrel
