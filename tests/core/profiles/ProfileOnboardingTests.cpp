#include "core/profiles/ProfileOnboarding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/process/LiveProcessInspector.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "ProfileTestHome.hpp"
#include "core/profiles/SharedSetup.hpp"
#include "support/Waiting.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/SessionHub.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = LoginFlow::Outcome;
using testing::ProfileTestHome;
using testing::readFile;
using testing::writeFile;

const Time now = Time(std::chrono::sys_days(std::chrono::year{2025} / 6 / 1)) + 9h;

Identity identity(std::optional<std::string> email, std::optional<std::string> organization = std::nullopt) {
    return Identity{std::move(email), std::nullopt, std::move(organization)};
}

// What the fake claude reports as signed in.
std::string status(const std::string& email, const std::optional<std::string>& organization) {
    std::string json = R"({"loggedIn":true,"email":")" + email + R"(","subscriptionType":"max")";
    if (organization) json += R"(,"orgName":")" + *organization + "\"";
    return json + "}";
}

class ProfileOnboardingTest : public ::testing::Test {
protected:
    ProfileOnboardingTest() : manager_(home_.manager([] { return now; })) {}

    ProfileOnboarding onboarding() const { return ProfileOnboarding(manager_, home_.login(manager_)); }

    fs::path folder(const std::string& provider, const std::string& slug) const {
        return home_.paths().profiles() / provider / slug;
    }

    // A profile of the tool written straight into the configuration, with a recorded account.
    Profile storedWithAccount(Provider provider, const std::string& slug, std::optional<Account> account,
                              ProfileState state = ProfileState::active, bool hidden = false) const {
        const fs::path path = folder(std::string(provider::rawValue(provider)), slug);
        fs::create_directories(path);
        Profile profile = Profile::make(provider, slug, slug, ProfileHome::makePath(path.string()), state, hidden, now);
        profile.account = std::move(account);
        home_.store(profile);
        return profile;
    }

    ProfileTestHome home_;
    ProfileManager manager_;
};

// Adding an account the way the sign-in sheet does, holding the new profile's locks: the tool's
// login runs in the pending folder, the account is checked, and the profile is activated: its
// conversations moved into the hub and linked back, the user's setup linked, Claude's onboarding
// keys seeded, the state active and the account recorded. A second profile signing in as the same
// account (another letter case) is refused with the sentence and given up: signed out, gone.
TEST_F(ProfileOnboardingTest, ActivatesANewAccountEndToEndAndRefusesTheSameAccountAgain) {
    const fs::path realHome = home_.user().home;
    writeFile(realHome / ".claude" / "settings.json", R"({"theme":"dark"})");
    writeFile(realHome / ".claude.json", R"({"hasCompletedOnboarding":true,"lastOnboardingVersion":"1.0.9"})");
    const ProfileOnboarding onboarding = this->onboarding();

    const Profile work = manager_.createPending(Provider::claude, "Work", "work");
    {
        const OperationLock notUninstalling = OperationLock::notUninstallingNow(home_.paths());
        const OperationLock account = OperationLock::accountNow(work.id, home_.paths());
        const Outcome outcome = onboarding.login.login(work, LoginFlow::Mode::inProcess({}), true);
        ASSERT_EQ(outcome, Outcome::loggedIn(Identity{"ada@example.com", "max", "Analytical"}));
        // The tool wrote a conversation before the profile was activated.
        writeFile(folder("claude", "work") / "projects" / "-src-app" / "one.jsonl", "{}\n");

        const auto signedIn = std::get<Outcome::LoggedIn>(outcome.value).identity;
        EXPECT_EQ(onboarding.accountProblem(work, signedIn, true), std::nullopt);
        onboarding.activate(work, signedIn);
    }

    const Profile active = *home_.stored("claude-work");
    EXPECT_EQ(active.state, ProfileState::active);
    EXPECT_EQ(active.account, Account("ada@example.com", std::string("Analytical")));
    EXPECT_TRUE(SessionHub(home_.paths()).isLinked(active));
    EXPECT_EQ(readFile(home_.paths().history() / "claude" / "projects" / "-src-app" / "one.jsonl"), "{}\n");
    EXPECT_TRUE(SharedSetup(home_.paths(), realHome).isLinked(active));
    EXPECT_EQ(fs::read_symlink(folder("claude", "work") / "settings.json"), realHome / ".claude" / "settings.json");
    const auto seeded = nlohmann::json::parse(readFile(folder("claude", "work") / ".claude.json"));
    EXPECT_EQ(seeded, nlohmann::json::parse(
                          R"({"numStartups":1,"hasCompletedOnboarding":true,"lastOnboardingVersion":"1.0.9"})"));

    home_.signInAs(status("ADA@example.com", "Analytical"));
    const Profile again = manager_.createPending(Provider::claude, "Again", "again");
    {
        const OperationLock notUninstalling = OperationLock::notUninstallingNow(home_.paths());
        const OperationLock account = OperationLock::accountNow(again.id, home_.paths());
        const Outcome outcome = onboarding.login.login(again, LoginFlow::Mode::inProcess({}), true);
        const auto signedIn = std::get<Outcome::LoggedIn>(outcome.value).identity;
        EXPECT_EQ(onboarding.accountProblem(again, signedIn, true),
                  "ADA@example.com is already in Zumbrel as claude-work.");
        onboarding.abandon(again, outcome.mayHaveStoredCredentials(), true);
    }
    EXPECT_FALSE(home_.stored("claude-again"));
    EXPECT_FALSE(fs::exists(folder("claude", "again")));
    EXPECT_NE(home_.calls().find("auth logout @ " + folder("claude", "again").string() + "\n"), std::string::npos)
        << home_.calls();
    EXPECT_EQ(home_.config().profiles.size(), 1u);
}

// An existing profile signing in again: only a different recorded account refuses, and nothing is
// read from disk (the profile need not be stored).
TEST_F(ProfileOnboardingTest, SigningInAgainMustMatchTheRecordedAccount) {
    Profile recorded = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath("/nowhere/work"),
                                     ProfileState::active, false, now);
    recorded.account = Account("ada@example.com", std::string("Analytical"));
    Profile unrecorded = recorded;
    unrecorded.account.reset();

    struct Case {
        const Profile* profile;
        std::optional<Identity> signedIn;
        std::optional<std::string> problem;
    };
    const std::string otherPerson = "That signed in as bob@example.com, but claude-work is ada@example.com. "
                                    "Log in as ada@example.com.";
    const std::vector<Case> cases = {
        {&recorded, std::nullopt, std::nullopt},
        {&recorded, identity(std::nullopt), std::nullopt},
        {&recorded, identity(""), std::nullopt},
        {&recorded, identity("ADA@Example.com"), std::nullopt},
        {&recorded, identity("ada@example.com", "Analytical"), std::nullopt},
        {&recorded, identity("bob@example.com", "Analytical"), otherPerson},
        {&recorded, identity("ada@example.com", "Other"),
         "That signed in as ada@example.com, but claude-work is ada@example.com. Log in as ada@example.com."},
        {&unrecorded, identity("bob@example.com"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signedIn ? c.signedIn->email.value_or("(no e-mail)") : "(no identity)");
        EXPECT_EQ(onboarding().accountProblem(*c.profile, c.signedIn, false), c.problem);
    }
    EXPECT_FALSE(fs::exists(home_.paths().config()));
}

// Adding: another profile of the same tool holding the account refuses, whatever its state or
// visibility, once its record has a workspace or the new sign-in names none. Other tools don't
// count, nor does another workspace of the same e-mail.
TEST_F(ProfileOnboardingTest, AddingAnAccountAnotherProfileHoldsIsRefused) {
    storedWithAccount(Provider::claude, "main", Account("ada@example.com", std::string("Analytical")));
    storedWithAccount(Provider::claude, "quiet", Account("erin@example.com", std::nullopt), ProfileState::pending,
                      true);
    storedWithAccount(Provider::codex, "dave", Account("dave@example.com", std::nullopt));
    const Profile adding = storedWithAccount(Provider::claude, "new", std::nullopt, ProfileState::pending);

    struct Case {
        std::optional<Identity> signedIn;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {identity("ada@example.com"), "ada@example.com is already in Zumbrel as claude-main."},
        {identity("Ada@EXAMPLE.com", "Analytical"), "Ada@EXAMPLE.com is already in Zumbrel as claude-main."},
        {identity("ada@example.com", "Other"), std::nullopt},
        {identity("erin@example.com"), "erin@example.com is already in Zumbrel as claude-quiet."},
        {identity("dave@example.com"), std::nullopt},
        {identity(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signedIn ? c.signedIn->email.value_or("") : "(no identity)");
        EXPECT_EQ(onboarding().accountProblem(adding, c.signedIn, true), c.problem);
    }
    EXPECT_EQ(home_.calls(), "");  // every answer came from the records
}

// Adding with a workspace while the other profile's record has only the e-mail: its tool is asked,
// under its account lock, which workspace it is signed in to.
TEST(ProfileOnboardingWorkspaceTest, OtherProfileWithTheSameEmailIsAskedForItsWorkspace) {
    struct Case {
        std::string name;
        std::optional<std::string> reported;  // the other profile's tool's answer; none: signed out
        bool lockHeld;
        std::optional<std::string> problem;
        std::optional<std::string> recordedOrganization;
    };
    const std::string couldNotTell = "claude-solo is also carol@example.com, and Zumbrel couldn't tell which workspace "
                                     "it is. Show it and refresh it, or log it in again, then add this one.";
    const std::vector<Case> cases = {
        {"another workspace", status("carol@example.com", "Other"), false, std::nullopt, "Other"},
        {"the same workspace", status("CAROL@example.com", "Acme"), false,
         "carol@example.com is already in Zumbrel as claude-solo.", "Acme"},
        {"no workspace reported", status("carol@example.com", std::nullopt), false, couldNotTell, std::nullopt},
        {"signed out", std::nullopt, false, couldNotTell, std::nullopt},
        {"someone else signed in", status("zed@example.com", "Acme"), false, couldNotTell, std::nullopt},
        {"locked elsewhere", status("carol@example.com", "Other"), true,
         "Something else is working on claude-solo right now. Try again in a moment.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileTestHome home;
        const ProfileManager manager = home.manager([] { return now; });
        const fs::path soloFolder = home.paths().profiles() / "claude" / "solo";
        fs::create_directories(soloFolder);
        if (c.reported) writeFile(soloFolder / "signed-in", *c.reported);
        Profile solo = Profile::make(Provider::claude, "solo", "Solo", ProfileHome::makePath(soloFolder.string()),
                                     ProfileState::active, false, now);
        solo.account = Account("carol@example.com", std::nullopt);
        home.store(solo);
        const Profile adding = manager.createPending(Provider::claude, "New", "new");

        std::optional<OperationLock> held;
        if (c.lockHeld) held.emplace(OperationLock::accountNow(solo.id, home.paths()));
        const auto problem = ProfileOnboarding(manager, home.login(manager))
                                 .accountProblem(adding, identity("carol@example.com", "Acme"), true);

        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(home.stored("claude-solo")->account->organization, c.recordedOrganization);
        if (c.reported && !c.lockHeld) {
            const auto records = IdentityLedger(home.paths()).read();
            ASSERT_TRUE(records.contains(solo.id));
            EXPECT_EQ(records.at(solo.id).observedAt, now);
        }
    }
}

// The other profile's tool, asked for its workspace, is ended by a stop: the check comes back at
// once instead of when the tool gives up, and the tool is gone.
TEST(ProfileOnboardingWorkspaceTest, AStopEndsTheOtherProfilesTool) {
    ProfileTestHome home;
    ProfileTestHome::Tool tool;
    // Ignores SIGTERM and runs for 20 seconds at the most.
    tool.status = "echo $$ > \"$FAKE_STATE/status-pid\"; trap '' TERM; "
                  "i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done";
    home.tools(tool);
    const ProfileManager manager = home.manager([] { return now; });
    const fs::path soloFolder = home.paths().profiles() / "claude" / "solo";
    fs::create_directories(soloFolder);
    Profile solo = Profile::make(Provider::claude, "solo", "Solo", ProfileHome::makePath(soloFolder.string()),
                                 ProfileState::active, false, now);
    solo.account = Account("carol@example.com", std::nullopt);
    home.store(solo);
    const Profile adding = manager.createPending(Provider::claude, "New", "new");

    std::stop_source stop;
    auto checking = std::async(std::launch::async, [&] {
        return ProfileOnboarding(manager, home.login(manager))
            .accountProblem(adding, identity("carol@example.com", "Acme"), true, stop.get_token());
    });
    const fs::path pidFile = home.state() / "status-pid";
    ASSERT_TRUE(testing::waitFor([&] { return fs::exists(pidFile); }));
    std::this_thread::sleep_for(100ms);  // past the trap

    const auto start = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(checking.wait_for(25s), std::future_status::ready);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_TRUE(checking.get().has_value()) << "an account that could not be told apart is still refused";
    EXPECT_NE(::kill(std::stoi(readFile(pidFile)), 0), 0) << "the tool is gone";
}

// The account is recorded once: the first activation with an e-mail records it, a later one as
// someone else leaves it, and an identity without an e-mail records none. A profile that is gone
// can't be activated.
TEST_F(ProfileOnboardingTest, ActivationRecordsTheFirstAccountOnly) {
    const Profile work = manager_.createPending(Provider::claude, "Work", "work");
    const Profile quiet = manager_.createPending(Provider::codex, "Quiet", "quiet");

    onboarding().activate(work, identity("ada@example.com"));
    onboarding().activate(work, identity("bob@example.com", "Other"));
    onboarding().activate(quiet, identity(""));

    EXPECT_EQ(home_.stored("claude-work")->account, Account("ada@example.com", std::nullopt));
    EXPECT_EQ(home_.stored("codex-quiet")->state, ProfileState::active);
    EXPECT_EQ(home_.stored("codex-quiet")->account, std::nullopt);

    const Profile gone = Profile::make(Provider::claude, "gone", "Gone", ProfileHome::makeDefault(),
                                       ProfileState::pending, false, now);
    EXPECT_THROW(onboarding().activate(gone, identity("ada@example.com")), ProfileError);
}

// Giving a pending profile up: signed out in its folder when credentials may be there, then gone
// with its folder; left alone when it is no longer the profile the caller holds.
TEST_F(ProfileOnboardingTest, AbandonSignsOutWhenNeededAndDiscardsOnlyTheSamePendingProfile) {
    const Profile signedIn = manager_.createPending(Provider::claude, "Signed", "signed");
    const Profile failed = manager_.createPending(Provider::codex, "Failed", "failed");

    onboarding().abandon(signedIn, true, false);
    onboarding().abandon(failed, false, false);

    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("claude", "signed").string() + "\n");
    EXPECT_FALSE(home_.stored("claude-signed"));
    EXPECT_FALSE(home_.stored("codex-failed"));
    EXPECT_FALSE(fs::exists(folder("claude", "signed")));
    EXPECT_FALSE(fs::exists(folder("codex", "failed")));

    // Gone already, or replaced by a newer profile of the same id: nothing happens.
    EXPECT_NO_THROW(onboarding().abandon(signedIn, true, false));
    const Profile older = manager_.createPending(Provider::claude, "Signed", "signed");
    Profile earlier = older;
    earlier.createdAt -= 1s;
    onboarding().abandon(earlier, true, false);
    EXPECT_EQ(home_.stored("claude-signed"), older);
    EXPECT_TRUE(fs::exists(folder("claude", "signed")));
    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("claude", "signed").string() + "\n");
}

TEST_F(ProfileOnboardingTest, AbandonRefusesAndKeepsTheProfile) {
    const auto inspector = std::make_shared<LiveProcessInspector>();
    const Profile active = manager_.createPending(Provider::claude, "Active", "active");
    manager_.activate(active.id);
    const Profile logging = manager_.createPending(Provider::claude, "Logging", "logging");
    manager_.recordLogin(logging.id, inspector->fingerprint(::getpid()));
    const Profile stuck = manager_.createPending(Provider::claude, "Stuck", "stuck");

    struct Case {
        Profile profile;
        ProfileError error;
    };
    const std::vector<Case> cases = {
        {active, ProfileError::notPending(active.id)},
        {logging, ProfileError::loginInProgress(logging.id)},
        {stuck, ProfileError::logoutFailed(stuck.id)},
    };
    ProfileTestHome::Tool tool;
    tool.logout = "exit 1";
    home_.tools(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.id.rawValue);
        const auto before = home_.stored(c.profile.id.rawValue);
        try {
            onboarding().abandon(c.profile, true, false);
            ADD_FAILURE() << "abandoned";
        } catch (const ProfileError& error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(home_.stored(c.profile.id.rawValue), before);
        EXPECT_TRUE(fs::exists(folder("claude", c.profile.id.rawValue.substr(7))));
    }
    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("claude", "stuck").string() + "\n");
}

// At start-up: pending profiles older than the age are abandoned (signed out, removed) in
// configuration order; one exactly that old, active ones and one that can't be abandoned (its login
// still runs) stay.
TEST_F(ProfileOnboardingTest, CleanupRemovesOnlyPendingProfilesOlderThanTheAge) {
    const auto createdAt = [&](Time at) { return home_.manager([at] { return at; }); };
    createdAt(now - 86400s).createPending(Provider::claude, "Day", "day");
    createdAt(now - 86401s).createPending(Provider::claude, "Older", "older");
    const Profile busy = createdAt(now - 90000s).createPending(Provider::claude, "Busy", "busy");
    manager_.recordLogin(busy.id, std::make_shared<LiveProcessInspector>()->fingerprint(::getpid()));
    const Profile old = createdAt(now - 900000s).createPending(Provider::claude, "Old", "old");
    manager_.activate(old.id);
    createdAt(now - 100000s).createPending(Provider::codex, "Stale", "stale");

    EXPECT_EQ(onboarding().cleanupStalePending(ProfileOnboarding::staleAfter),
              (std::vector<ProfileID>{ProfileID("claude-older"), ProfileID("codex-stale")}));

    std::vector<std::string> left;
    for (const Profile& p : home_.config().profiles) left.push_back(p.id.rawValue);
    EXPECT_EQ(left, (std::vector<std::string>{"claude-day", "claude-busy", "claude-old"}));
    EXPECT_FALSE(fs::exists(folder("claude", "older")));
    EXPECT_FALSE(fs::exists(folder("codex", "stale")));
    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("claude", "older").string() + "\nlogout @ " +
                                 folder("codex", "stale").string() + "\n");
}

TEST_F(ProfileOnboardingTest, CleanupWithAnUnreadableConfigurationRemovesNothing) {
    writeFile(home_.paths().config(), "{ not json");
    EXPECT_TRUE(onboarding().cleanupStalePending(0).empty());
}

}  // namespace
}  // namespace zumbrel
