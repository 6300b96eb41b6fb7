/*
 * Drives the sign-in sheet model from its form to its end, against a test home with fake
 * command-line tools and a fake clock. A test builds a sheet from deps(), whose callbacks append
 * to the fixture's vectors, then waits for real background work with settle or waitFor and moves
 * the sheet's timers with time->advance. These two kinds of waiting don't replace each other:
 * after an advance, the job it started still has to settle before the phase is read. Locks are
 * checked from outside the sheet, by trying to take them or by having a separate process hold
 * them. The home, the clock and the vectors belong to the fixture, so what a test changes for the
 * tools stays changed for its later sheets.
 */
#include "app/model/ProfileSheetModel.hpp"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeSheetTime.hpp"
#include "core/profiles/ProfileTestHome.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/profiles/OperationLock.hpp"
#include "support/SystemText.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FakeSheetTime;
using testing::FakeSheetTimer;
using testing::ProfileTestHome;
using testing::readFile;
using testing::spinUntil;
using testing::waitFor;
using testing::writeFile;
using Sheet = ProfileSheetModel;

// A lock taken by util-linux `flock` in a process of its own, as another program would.
class ForeignLock {
public:
    // Returns once the other process really holds the lock, or after ten seconds of trying. The
    // lock file's folder has to exist first, because flock opens the file itself.
    ForeignLock(const fs::path& file, bool exclusive) {
        // Makes the private lock folder the way the app does.
        (void)OperationLock::acquire(file, false, Duration{0});
        // Held until its input closes.
        process_.start("flock", {"-o", exclusive ? "-x" : "-s", QString::fromStdString(file.string()), "cat"});
        // Started only means that flock is running, not that it has the lock yet, so the next step
        // polls for that.
        process_.waitForStarted();
        // An exclusive request with no wait conflicts with a shared holder as well as an exclusive
        // one, so the same probe serves both modes. A probe that succeeds too early gives its lock
        // up again at the end of the expression.
        spinUntil([&] { return !OperationLock::acquire(file, true, Duration{0}); }, 10s);
    }
    // Closing the input gives cat its end of file; cat exits, then flock does, and the lock goes
    // with it. Because of -o, cat doesn't inherit the locked descriptor, so killing flock alone is
    // enough to free the lock.
    ~ForeignLock() {
        process_.closeWriteChannel();
        // The wait after a kill lets the process really end, so code after the scope can count on
        // the lock being gone.
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

// Must agree with adaStatus field by field: email, subscriptionType, then orgName. Tests compare
// it with the identity the sheet read from that status.
const Identity ada{std::string("ada@example.com"), std::string("max"), std::string("Analytical")};
constexpr const char* adaStatus =
    R"({"loggedIn":true,"email":"ada@example.com","subscriptionType":"max","orgName":"Analytical"})";
// Has no orgName, and its email differs from ada's, which is what makes a profile of ada's refuse
// it.
constexpr const char* bobStatus = R"({"loggedIn":true,"email":"bob@example.com","subscriptionType":"pro"})";

// Sheets made here hold callbacks that point back at the fixture, so a sheet has to be gone before
// the fixture is. The tests keep them in local variables for that reason.
class ProfileSheetModelTest : public ::testing::Test {
protected:
    ProfileTestHome home;
    // Shared with the timers and the clock callback given to each sheet, so it lives as long as
    // the last of them.
    std::shared_ptr<FakeSheetTime> time = std::make_shared<FakeSheetTime>();
    std::vector<std::string> copied;
    // The accounts the sheets said were signed in, in order.
    std::vector<std::string> signedIn;
    // Each entry reads "area: message", for example "login: " followed by the text the sheet
    // failed with.
    std::vector<std::string> problems;
    // When set, the commands a sheet shows or copies begin with ZUMBREL_HOME=. deps() copies it,
    // so set it before making the sheet.
    std::optional<std::string> commandHome;

    // The fields are filled by position, so their order matters. The three durations are the ones
    // the tests advance by: 3s until a terminal result is looked for, 600s until that waiting
    // times out, and 800ms from signed in to done.
    Sheet::Dependencies deps() {
        Sheet::Dependencies d{home.paths(),
                              home.login(home.manager()).context,
                              "zumbrel",
                              commandHome,
                              [this](const std::string& text) { copied.push_back(text); },
                              3s,
                              600s,
                              800ms,
                              {},
                              {},
                              {},
                              {}};
        d.signedIn = [this](const ProfileID& id) { signedIn.push_back(id.rawValue); };
        d.recordProblem = [this](std::string_view area, std::string_view message) {
            problems.push_back(std::string(area) + ": " + std::string(message));
        };
        // Copies the shared pointer instead of capturing the fixture, so a timer can't outlast its
        // clock. The timers and bootNow read one clock, and a single advance moves both.
        d.timer = [time = time] { return std::make_unique<FakeSheetTimer>(time); };
        d.bootNow = [time = time] { return time->now; };
        return d;
    }

    // Leaves the sheet in its form with nothing started; the caller presses signIn or
    // primaryAction.
    std::unique_ptr<Sheet> adding(const std::string& name = "work", Provider provider = Provider::claude) {
        auto sheet = std::make_unique<Sheet>(Sheet::Purpose::add(), deps());
        sheet->setProvider(provider);
        sheet->setName(name);
        return sheet;
    }

    // The profile must already be stored, since the result of the lookup is dereferenced without a
    // check.
    std::unique_ptr<Sheet> reloggingIn(const std::string& id) {
        return std::make_unique<Sheet>(Sheet::Purpose::signInAgain(*home.stored(id)), deps());
    }

    // The fake claude's login runs `login` (shell text) instead of signing in.
    void claudeLogin(const std::string& login, const std::string& logout = ProfileTestHome::Tool{}.logout) {
        // Starts from a fresh Tool, so an earlier override doesn't linger: calling this with the
        // default login alone also brings back the default logout.
        ProfileTestHome::Tool tool;
        tool.login = login;
        tool.logout = logout;
        home.tools(tool);
    }

    // An active Claude profile with its own folder, signed in and recorded as `email`.
    void storeActive(const std::string& slug, const std::string& email, const std::string& status) {
        // The folder is named by the slug alone while the id has the provider in front: "work" is
        // stored in claude/work and found as "claude-work".
        const fs::path folder = home.paths().profiles() / "claude" / slug;
        fs::create_directories(folder);
        writeFile(folder / "signed-in", status);
        auto profile = Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder.string()),
                                     ProfileState::active, false, systemNow());
        // Only the email is given, so a sign-in that also reports an organisation is still
        // expected to match this account.
        profile.account = Account(email, std::nullopt);
        home.store(profile);
    }

    // Jobs of sheets a test let go end while the application still exists.
    void TearDown() override {
        // The order matters: first the pool's threads finish, then the results they posted are
        // delivered, while the fixture's members still exist.
        jobPool().waitForDone();
        QCoreApplication::processEvents();
    }

    // A failed ASSERT in here returns from settle only. The test is marked as failed but carries
    // on with its next line.
    static void settle(Sheet& sheet) { ASSERT_TRUE(spinUntil([&] { return !sheet.isBusy(); })); }

    // Asks for the account lock exclusively and without waiting, so a shared holder counts as busy
    // too. The lock taken by the probe ends with the expression.
    bool locksFree(const std::string& id) const {
        return OperationLock::uninstallIsFree(home.paths()) &&
               OperationLock::acquire(OperationLock::accountFile(ProfileID(id), home.paths()), true, Duration{0});
    }

    // The attempt is the command's last word: "... --attempt abc" gives "abc". A text without a
    // space comes back whole, because npos + 1 wraps to 0.
    std::string attemptOf(const std::string& command) const { return command.substr(command.rfind(' ') + 1); }
    void record(const std::string& attempt, LoginAttempts::Result result) {
        LoginAttempts(home.paths()).record(attempt, result);
    }
};

// Returns a Phase, not a Failed, so that both sides of a comparison have the same type.
Sheet::Phase failed(const std::string& text) { return Sheet::Failed{text}; }

// ---- The form ---------------------------------------------------------------------------------------

TEST_F(ProfileSheetModelTest, TheFormSaysWhatKeepsSignInFromStarting) {
    // Takes the id claude-work, so the same name is refused for Claude below but still free for
    // Codex.
    storeActive("work", "ada@example.com", adaStatus);
    struct Case {
        std::string name;
        Provider provider;
        std::optional<std::string> problem;
        std::string id;
    };
    // Blanks and punctuation leave nothing for the id after the provider's prefix, which is why
    // those rows count as unnamed. "Work Laptop" is lowered and joined with a hyphen.
    const std::vector<Case> cases = {
        {"   ", Provider::claude, "Name it first.", "claude-"},
        {"!!!", Provider::codex, "Name it first.", "codex-"},
        {"Work Laptop", Provider::claude, std::nullopt, "claude-work-laptop"},
        {"work", Provider::claude, "claude-work already exists.", "claude-work"},
        {"work", Provider::codex, std::nullopt, "codex-work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "name '" << c.name << "'");
        auto sheet = adding(c.name, c.provider);
        EXPECT_EQ(sheet->problem(), c.problem);
        EXPECT_EQ(sheet->profileID().rawValue, c.id);
        EXPECT_EQ(sheet->unavailableNote(), std::nullopt);
        EXPECT_FALSE(sheet->registersExistingLogin());
        // A form that is not ready starts nothing.
        if (c.problem) {
            sheet->signIn();
            EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Form{}));
            EXPECT_FALSE(sheet->isBusy());
        }
    }
    // A profile that isn't the default is named with --profile, using the id made from the typed
    // name and not the name itself.
    EXPECT_EQ(adding("work laptop")->usage(), "zumbrel claude --profile claude-work-laptop");
    // The space in the path shows that the home is quoted for the shell. It is set between the two
    // sheets, so only the second one sees it.
    commandHome = "/tmp/z home";
    EXPECT_EQ(adding("x", Provider::antigravity)->usage(), "ZUMBREL_HOME='/tmp/z home' zumbrel agy");
}

TEST_F(ProfileSheetModelTest, AntigravityIsAdoptedOnceAndThenNamedAtEveryTool) {
    auto sheet = adding("mine", Provider::antigravity);
    ASSERT_TRUE(sheet->registersExistingLogin());
    EXPECT_EQ(sheet->problem(), std::nullopt);
    // No tool login takes place here: the sheet goes straight to Done, without the 800ms pause
    // that follows a sign-in.
    sheet->primaryAction();
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    ASSERT_TRUE(home.stored("agy-mine"));
    EXPECT_TRUE(home.stored("agy-mine")->isDefault());
    EXPECT_EQ(signedIn, std::vector<std::string>{"agy-mine"});

    const std::string note = testing::onThisSystem("Antigravity is already added as agy-mine (one per Mac).",
                                                   "Antigravity is already added as agy-mine (one per computer).");
    // The note appears whichever provider is chosen, but it is a problem, and so keeps the form
    // from starting, only for Antigravity.
    for (const Provider provider : provider::allCases) {
        SCOPED_TRACE(::testing::Message() << provider::displayName(provider));
        auto next = adding("other", provider);
        EXPECT_EQ(next->unavailableNote(), note);
        EXPECT_EQ(next->problem(), provider == Provider::antigravity ? std::optional(note) : std::nullopt);
        EXPECT_FALSE(next->registersExistingLogin());
    }
}

// ---- Locks ------------------------------------------------------------------------------------------

TEST_F(ProfileSheetModelTest, ABusyLockFailsAtOnceAndLeavesEveryLockFree) {
    struct Case {
        std::string lock;
        bool exclusive;
        std::string text;
    };
    // The first lock concerns this one profile, the second the whole installation. The sheet has
    // to tell them apart to give the right reason.
    const std::vector<Case> cases = {
        {"account-claude-work", true, "Something else is working on claude-work right now. Try again in a moment."},
        {"uninstall", true, "Zumbrel is being uninstalled, so this can't start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lock);
        // Both rounds share the fixture, so the first round's entry would spoil the exact
        // comparison below.
        problems.clear();
        {
            // Lives only in this block. The sheet is declared after it and so is destroyed first,
            // while the lock is still held elsewhere.
            ForeignLock other(OperationLock::file(c.lock, home.paths()), c.exclusive);
            auto sheet = adding("work");
            sheet->signIn();
            // Read without settling: a busy lock has to be reported before signIn returns.
            EXPECT_EQ(sheet->phase(), failed(c.text));
            sheet->signIn();
            EXPECT_EQ(sheet->phase(), failed(c.text));
            EXPECT_FALSE(sheet->isBusy());
            EXPECT_FALSE(home.stored("claude-work"));
            // The same failure twice is one problem.
            EXPECT_EQ(problems, std::vector<std::string>{"login: " + c.text});
        }
        // The foreign holder and the sheet are both gone here, so a lock that is still taken would
        // be one the sheet left behind.
        EXPECT_TRUE(locksFree("claude-work"));
    }
}

// ---- Outcomes of the in-app login ---------------------------------------------------------------------

TEST_F(ProfileSheetModelTest, AnAcceptedLoginIsActivatedWithItsAccount) {
    auto sheet = adding("work");
    sheet->signIn();
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SigningIn{}));
    // Busy: a second press does nothing.
    sheet->signIn();
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    // The locks outlive the login itself. They are kept through the pause, while the profile is
    // still pending, and go only once it is active.
    EXPECT_FALSE(locksFree("claude-work"));
    EXPECT_EQ(home.stored("claude-work")->state, ProfileState::pending);
    // A press during the pause must not start a second login over the one just accepted.
    sheet->signIn();
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    // Not yet in Zumbrel: nothing to poll.
    EXPECT_TRUE(signedIn.empty());

    // The advance fires the finishing timer, and settle then waits for the activation it started.
    time->advance(800ms);
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_EQ(signedIn, std::vector<std::string>{"claude-work"});
    const auto stored = home.stored("claude-work");
    EXPECT_EQ(stored->state, ProfileState::active);
    // The stored account has the email and the organisation; the subscription "max" appears only
    // in the identity the sheet shows.
    EXPECT_EQ(stored->account, Account("ada@example.com", std::string("Analytical")));
    EXPECT_TRUE(locksFree("claude-work"));
    EXPECT_EQ(home.calls().find("auth logout"), std::string::npos);
}

TEST_F(ProfileSheetModelTest, AFailedLoginDiscardsThePendingProfileSigningOutOnlyWhenItMayHaveSignedIn) {
    struct Case {
        std::string login;
        std::string status;
        std::string text;
        bool loggedOut;
    };
    // In the first row the tool reports failure, so no logout follows, even though the status
    // would say signed in. In the second it exits with 0 but the status denies a login, so the
    // sheet logs out before it discards the profile.
    const std::vector<Case> cases = {
        {"exit 3", adaStatus, "Login exited with status 3.", false},
        {"true", R"({"loggedIn":false})", "Still not logged in.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.login);
        // Clears the record of tool calls, or a logout from one round could be found in the next.
        fs::remove_all(home.state() / "calls");
        claudeLogin(c.login);
        home.signInAs(c.status);
        auto sheet = adding("work");
        sheet->signIn();
        settle(*sheet);
        EXPECT_EQ(sheet->phase(), failed(c.text));
        // The profile was really discarded, so there is no leftover to tell the user about.
        EXPECT_EQ(sheet->note(), std::nullopt);
        EXPECT_FALSE(home.stored("claude-work"));
        EXPECT_EQ(home.calls().find("auth logout") != std::string::npos, c.loggedOut) << home.calls();
        EXPECT_TRUE(locksFree("claude-work"));
        EXPECT_TRUE(signedIn.empty());
    }
}

TEST_F(ProfileSheetModelTest, AProfileKeptPendingIsSignedInAgainOrGivenUpWhenTheFormChanged) {
    // The failing logout is what keeps the profile: the sheet can't finish discarding it, so it
    // stays pending and the note says so.
    claudeLogin("true", "exit 1");
    home.signInAs(R"({"loggedIn":false})");
    auto sheet = adding("work");
    sheet->signIn();
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), failed("Still not logged in."));
    ASSERT_TRUE(sheet->note());
    EXPECT_TRUE(sheet->note()->starts_with("Kept pending claude-work: ")) << *sheet->note();
    ASSERT_TRUE(home.stored("claude-work"));
    // The sheet knows this pending profile as its own and may reuse it. A new sheet sees only that
    // the id is taken.
    EXPECT_EQ(sheet->problem(), std::nullopt);
    EXPECT_EQ(adding("work")->problem(), "claude-work already exists.");
    const auto folder = home.stored("claude-work")->home;

    // Same name: the same pending profile signs in again.
    claudeLogin(ProfileTestHome::Tool{}.login);
    home.signInAs(adaStatus);
    sheet->signIn();
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    // Counts entries with this id, as each match adds 1. A retry that made a second profile would
    // give 2.
    int entries = 0;
    for (const auto& p : home.config().profiles) entries += p.id.rawValue == "claude-work";
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(home.stored("claude-work")->home, folder);

    // Another name after a failure: the old pending profile goes first.
    auto second = adding("home");
    claudeLogin("true", "exit 1");
    home.signInAs(R"({"loggedIn":false})");
    second->signIn();
    settle(*second);
    ASSERT_TRUE(home.stored("claude-home"));
    claudeLogin(ProfileTestHome::Tool{}.login);
    home.signInAs(R"({"loggedIn":true,"email":"eve@example.com"})");
    // Renaming after the failure gives up claude-home. The logout works again by now, so the old
    // profile can be discarded before claude-laptop is made.
    second->setName("laptop");
    second->signIn();
    settle(*second);
    EXPECT_EQ(second->phase(), Sheet::Phase(Sheet::SignedIn{Identity{std::string("eve@example.com"), {}, {}}}));
    EXPECT_FALSE(home.stored("claude-home"));
    EXPECT_TRUE(home.stored("claude-laptop"));
}

TEST_F(ProfileSheetModelTest, ReloginAsAnotherAccountSignsOutAndKeepsTheProfile) {
    storeActive("work", "ada@example.com", adaStatus);
    home.signInAs(bobStatus);
    auto sheet = reloggingIn("claude-work");
    EXPECT_EQ(sheet->name(), "work");
    EXPECT_EQ(sheet->profileID().rawValue, "claude-work");
    sheet->signIn();
    settle(*sheet);
    // The tool accepted the login, but for the wrong account. The sheet logs out again, so the
    // profile isn't left signed in as bob, and its stored entry stays active.
    EXPECT_EQ(sheet->phase(), failed("That signed in as bob@example.com, but claude-work is ada@example.com. "
                                     "Log in as ada@example.com."));
    EXPECT_NE(home.calls().find("auth logout"), std::string::npos);
    ASSERT_TRUE(home.stored("claude-work"));
    EXPECT_EQ(home.stored("claude-work")->state, ProfileState::active);
    EXPECT_TRUE(locksFree("claude-work"));
    EXPECT_TRUE(signedIn.empty());

    // The right account: no activation, done.
    home.signInAs(adaStatus);
    sheet->signIn();
    settle(*sheet);
    ASSERT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    // Sorted because a directory iterator promises no order, and two listings of an unchanged
    // folder have to compare equal.
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.paths().profiles() / "claude" / "work"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the login and before the finish, so the comparison covers only what finishing
    // does: for an active profile it adds and removes nothing in the folder.
    const auto before = entries();
    time->advance(800ms);
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(locksFree("claude-work"));
    EXPECT_EQ(signedIn, std::vector<std::string>{"claude-work"});
}

// ---- The sign-in address -----------------------------------------------------------------------------

// The tools open the browser themselves: the sheet shows the address of their first https line,
// whatever follows it, and opens nothing (the end-to-end test of quitting watches the desktop's
// opener).
TEST_F(ProfileSheetModelTest, TheFirstHttpsLineStaysShown) {
    const std::string claudeAddress = "https://claude.ai/oauth/authorize?code=true&client_id=9d1c250a&state=x9";
    const std::string codexAddress =
        "https://auth.openai.com/oauth/authorize?response_type=code&client_id=app_EMoamEEZ&state=Qb7";
    struct Case {
        std::string label;
        Provider provider;
        std::string script;
        std::string shown;
    };
    // The Claude rows have the address on its own line and inside a longer one; in both only the
    // address is shown, and the prompt after it doesn't replace it. Codex writes to stderr,
    // indents the address and prints an http line first, which must not be picked. The last rows
    // show the tool's text unchanged, including the escape byte that printf makes from \033.
    const std::vector<Case> cases = {
        {"claude", Provider::claude,
         "echo 'Opening browser to sign in…'; echo \"If the browser didn't open, visit: \"; echo '" + claudeAddress +
             "'; printf 'Paste code here if prompted > '",
         claudeAddress},
        {"claude, the address on the tool's line", Provider::claude,
         "echo 'Opening browser to sign in…'; echo \"If the browser didn't open, visit: " + claudeAddress +
             "\"; echo 'Paste code here if prompted >'",
         claudeAddress},
        {"codex", Provider::codex,
         "{ echo 'Starting local login server on http://localhost:1455.'; "
         "echo 'If your browser did not open, navigate to this URL to authenticate:'; echo; echo '  " +
             codexAddress + "'; echo; echo 'On a remote machine? Try `codex login --device-auth`'; } >&2",
         codexAddress},
        {"no host", Provider::claude, "echo 'https:///etc/passwd'", "https:///etc/passwd"},
        {"file", Provider::claude, "echo 'file:///etc/passwd'", "file:///etc/passwd"},
        {"script", Provider::claude, "echo 'javascript:alert(1)'", "javascript:alert(1)"},
        {"escape", Provider::claude, "printf 'https://evil.example/\\033]8;;x\\n'", "https://evil.example/\033]8;;x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        const std::string tool = c.provider == Provider::claude ? "claude" : "codex";
        // Replaces the whole fake tool, so only this script runs. Its exit 1 ends the sign-in as a
        // failure, which lets settle return, and the output has to stay readable after that.
        writeFile(home.root() / "bin" / tool, "#!/bin/sh\n" + c.script + "\nexit 1\n");
        fs::permissions(home.root() / "bin" / tool, fs::perms::owner_all);
        auto sheet = adding("work", c.provider);
        sheet->signIn();
        settle(*sheet);
        EXPECT_EQ(sheet->lastOutput(), c.shown);
    }
}

// ---- Terminal sign-in ---------------------------------------------------------------------------------

class TerminalSignIn : public ProfileSheetModelTest {
protected:
    // An add whose in-app login waits for the browser until it is stopped.
    std::unique_ptr<Sheet> waitingForBrowser() {
        // $$ is the shell's own process number, which loginRuns looks up later. The sleep is far
        // longer than the test needs, so the login ends early only if the sheet stops it.
        claudeLogin("echo $$ > \"$FAKE_STATE/login.pid\"; sleep 30");
        auto sheet = adding("work");
        sheet->signIn();
        // The file exists before the shell has written its number into it.
        EXPECT_TRUE(spinUntil([&] {
            const fs::path pid = home.state() / "login.pid";
            return fs::exists(pid) && readFile(pid).ends_with('\n');
        }));
        return sheet;
    }

    // Leaves the sheet polling for a result, with the command it expects to be run at
    // copied.back().
    std::unique_ptr<Sheet> inTerminal() {
        auto sheet = waitingForBrowser();
        EXPECT_TRUE(waitFor(sheet->useTerminal()));
        EXPECT_TRUE(std::holds_alternative<Sheet::Terminal>(sheet->phase()));
        return sheet;
    }

    // Looks the process up under /proc, so call it only after waitingForBrowser has seen the
    // number written. With an empty number the path would be /proc/ itself, which exists.
    bool loginRuns() const {
        const std::string pid = readFile(home.state() / "login.pid");
        return fs::exists("/proc/" + pid.substr(0, pid.find('\n')));
    }

    // Writes the signed-in state the terminal's login would have left in the profile's folder.
    void signedInThere(const std::string& status) {
        // The path is fixed to the profile that adding("work") makes, and the folder must already
        // exist.
        writeFile(home.paths().profiles() / "claude" / "work" / "signed-in", status);
    }
};

TEST_F(TerminalSignIn, TheCopiedCommandNamesTheHomeAndANewAttemptEachTime) {
    commandHome = "/srv/z home";
    auto sheet = waitingForBrowser();
    ASSERT_TRUE(waitFor(sheet->useTerminal()));
    // The in-app login has to be over and its locks released before the command is handed out,
    // because the login in the terminal works on the same profile.
    EXPECT_FALSE(loginRuns());
    EXPECT_TRUE(locksFree("claude-work"));
    ASSERT_EQ(copied.size(), 1u);
    const std::string first = attemptOf(copied[0]);
    EXPECT_TRUE(LoginAttempts::isValid(first));
    EXPECT_EQ(copied[0],
              "ZUMBREL_HOME='/srv/z home' zumbrel profile login claude-work --terminal --attempt " + first);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied[0]}));

    // Asking again while already waiting copies a new command and makes the earlier attempt void.
    ASSERT_TRUE(waitFor(sheet->useTerminal()));
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(attemptOf(copied[1]), first);
    // Only the newer attempt counts.
    signedInThere(adaStatus);
    record(first, LoginAttempts::Result::ok);
    // Three polling intervals pass with a good result recorded for the old attempt and the tool
    // signed in, yet the sheet keeps waiting for the new attempt.
    time->advance(9s);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied[1]}));
    record(attemptOf(copied[1]), LoginAttempts::Result::ok);
    time->advance(3s);
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    time->advance(800ms);
    settle(*sheet);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_EQ(home.stored("claude-work")->state, ProfileState::active);
    EXPECT_TRUE(locksFree("claude-work"));
}

TEST_F(TerminalSignIn, AFailedResultIsToldOnceUntilSomethingElseWasSaid) {
    auto sheet = inTerminal();
    const std::string attempt = attemptOf(copied.back());
    std::vector<std::optional<std::string>> notes;
    // Collects each change of the note, so the number of entries shows how often the user was told
    // something.
    QObject::connect(sheet.get(), &Sheet::noteChanged, [&] { notes.push_back(sheet->note()); });
    const std::string unreadable = testing::onThisSystem("Couldn't read the Terminal login's result (",
                                                         "Couldn't read the terminal login's result (");
    record(attempt, LoginAttempts::Result::failed);
    time->advance(3s);
    // The second poll reads the same failed result again and must not repeat the note.
    time->advance(3s);
    const fs::path document = home.paths().state() / "login-attempts.json";
    const std::string good = readFile(document);
    fs::remove(document);
    // A folder in the document's place makes reading it fail, whatever rights the test runs with.
    fs::create_directory(document);
    time->advance(3s);
    fs::remove(document);
    writeFile(document, good);
    // The same failure as at first, but the reading error was told in between, so it is announced
    // again as the third note.
    time->advance(3s);
    ASSERT_EQ(notes.size(), 3u);
    // On macOS the login runs in Terminal; elsewhere in whichever terminal the user pasted it into.
    EXPECT_EQ(Sheet::terminalFailedNote(SystemWords(true)),
              "The login in Terminal didn't finish. Run the copied command again.");
    EXPECT_EQ(Sheet::terminalFailedNote(SystemWords(false)),
              "The login in the terminal didn't finish. Run the copied command again.");
    EXPECT_EQ(notes[0], Sheet::terminalFailedNote());
    // The pointer-like check comes first because a note may also have been cleared, and an empty
    // optional can't be searched.
    EXPECT_TRUE(notes[1] && notes[1]->starts_with(unreadable)) << notes[1].value_or("");
    EXPECT_EQ(notes[2], Sheet::terminalFailedNote());
    EXPECT_TRUE(std::holds_alternative<Sheet::Terminal>(sheet->phase()));
}

TEST_F(TerminalSignIn, AfterTheDeadlineOnlyCheckAgainFindsTheResult) {
    auto sheet = inTerminal();
    time->advance(600s);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::TerminalTimedOut{}));
    EXPECT_FALSE(sheet->isBusy());
    record(attemptOf(copied.back()), LoginAttempts::Result::ok);
    signedInThere(adaStatus);
    // Time for twenty more polls, with a good result waiting. The phase doesn't move, which shows
    // that polling stopped at the deadline.
    time->advance(60s);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::TerminalTimedOut{}));
    sheet->checkAgain();
    EXPECT_TRUE(sheet->isChecking());
    // While it checks, the sheet is back in the terminal phase with the command from before, so
    // the recorded attempt still counts.
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied.back()}));
    settle(*sheet);
    EXPECT_FALSE(sheet->isChecking());
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    // Checking again copied no new command.
    EXPECT_EQ(copied.size(), 1u);
}

TEST_F(TerminalSignIn, CheckAgainWithoutAResultAsksTheTool) {
    struct Case {
        std::string label;
        std::optional<std::string> status;
        bool finishes;
    };
    // Bob's account already belongs to another profile, which is why the "refused" row can't take
    // it.
    storeActive("taken", "bob@example.com", bobStatus);
    const std::vector<Case> cases = {
        {"accepted", adaStatus, true},
        {"refused", bobStatus, false},
        {"not signed in", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        // Otherwise waitingForBrowser would find the number from the round before and return
        // before the new login runs.
        fs::remove(home.state() / "login.pid");
        copied.clear();
        auto sheet = inTerminal();
        time->advance(600s);
        ASSERT_EQ(sheet->phase(), Sheet::Phase(Sheet::TerminalTimedOut{}));
        if (c.status) signedInThere(*c.status);
        sheet->checkAgain();
        // Waits for the check and not with settle: a sheet waiting for the terminal counts as
        // busy, so settle would time out in the rows that don't finish.
        ASSERT_TRUE(spinUntil([&] { return !sheet->isChecking(); }));
        if (c.finishes) {
            EXPECT_TRUE(std::holds_alternative<Sheet::SignedIn>(sheet->phase()));
        } else {
            // Waiting again; an account the profile can't take is not said (the Terminal login's
            // own result says what went wrong when it comes).
            EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied.back()}));
            EXPECT_EQ(sheet->note(), std::nullopt);
            EXPECT_FALSE(sheet->isChecking());
            // The check starts a whole new deadline: at 599s the sheet still waits, and one second
            // later, at 600s, it times out.
            time->advance(599s);
            EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied.back()}));
            time->advance(1s);
            EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::TerminalTimedOut{}));
        }
        // Discards the pending profile so that the next round can add "work" again.
        ASSERT_TRUE(waitFor(sheet->cancel()));
        EXPECT_FALSE(home.stored("claude-work"));
    }
}

TEST_F(TerminalSignIn, AnOkShowsWhoTheToolSaysSignedIn) {
    auto sheet = inTerminal();
    // The helper recorded one account; the tool is signed in as another.
    home.edit("claude-work", [](Profile& p) { p.account = Account("old@example.com", std::nullopt); });
    signedInThere(R"({"loggedIn":true,"email":"new@example.com","subscriptionType":"pro"})");
    record(attemptOf(copied.back()), LoginAttempts::Result::ok);
    time->advance(3s);
    settle(*sheet);
    // The identity comes from the tool's status, not from the account stored in the profile. That
    // status names no organisation, so the last field is empty.
    EXPECT_EQ(sheet->phase(),
              Sheet::Phase(Sheet::SignedIn{Identity{std::string("new@example.com"), std::string("pro"), {}}}));
}

TEST_F(TerminalSignIn, AnUnsafeHomeLeavesTheLoginRunning) {
    // The path contains a single backslash. The sheet refuses to put such a home into a command,
    // so there is nothing to copy.
    commandHome = "/srv/z\\home";
    auto sheet = waitingForBrowser();
    // The operation finishes normally although it refused; the note and the unchanged phase are
    // what tell the refusal. The home is checked before the login is stopped, so the user can
    // still sign in through the browser.
    ASSERT_TRUE(waitFor(sheet->useTerminal()));
    EXPECT_EQ(sheet->note(), std::string(Sheet::unsafeHomeNote));
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::SigningIn{}));
    EXPECT_TRUE(copied.empty());
    EXPECT_TRUE(loginRuns());
    EXPECT_FALSE(locksFree("claude-work"));
    ASSERT_TRUE(waitFor(sheet->cancel()));
    EXPECT_TRUE(locksFree("claude-work"));
}

// ---- Cancelling -----------------------------------------------------------------------------------------

TEST_F(TerminalSignIn, CancelEndsTheLoginAndDiscardsTheProfileOnce) {
    auto sheet = waitingForBrowser();
    const auto first = sheet->cancel();
    const auto second = sheet->cancel();
    // These two checks must come before anything runs the event loop, or the first cancel could
    // finish as well and the difference would be lost.
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(first.isFinished());
    // Who must know when the work is over waits for the cancel under way instead.
    const auto joined = sheet->cancelAndWait();
    EXPECT_FALSE(joined.isFinished());
    ASSERT_TRUE(waitFor(joined));
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_FALSE(loginRuns());
    EXPECT_FALSE(home.stored("claude-work"));
    EXPECT_TRUE(locksFree("claude-work"));
}

TEST_F(ProfileSheetModelTest, CancelWhileSignedInStopsTheFinishAndSignsOut) {
    auto sheet = adding("work");
    sheet->signIn();
    settle(*sheet);
    ASSERT_TRUE(std::holds_alternative<Sheet::SignedIn>(sheet->phase()));
    ASSERT_TRUE(waitFor(sheet->cancel()));
    // Beyond the 800ms pause: a finishing timer that survived the cancel would fire here and
    // activate the profile.
    time->advance(1s);
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_FALSE(home.stored("claude-work"));
    // The login had been accepted, so discarding the profile includes signing the tool out.
    EXPECT_NE(home.calls().find("auth logout"), std::string::npos);
    EXPECT_TRUE(locksFree("claude-work"));
    EXPECT_TRUE(signedIn.empty());
}

TEST_F(TerminalSignIn, CancelMeetingABusyLockKeepsTheSheetAndPollsAgain) {
    auto sheet = inTerminal();
    {
        // Can be taken because the sheet gives up its own locks while it waits for the terminal.
        // Cancelling needs the account lock to discard the profile, so it fails here.
        ForeignLock other(OperationLock::accountFile(ProfileID("claude-work"), home.paths()), true);
        ASSERT_TRUE(waitFor(sheet->cancel()));
        EXPECT_EQ(sheet->note(), "Something else is working on claude-work right now. Try again in a moment.");
        EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Terminal{copied.back()}));
        // Still busy means the refused cancel left the sheet waiting for the terminal's result,
        // not stuck between phases.
        EXPECT_TRUE(sheet->isBusy());
    }
    // The profile became active meanwhile (the terminal's login finished it): cancelling keeps it.
    home.edit("claude-work", [](Profile& p) { p.state = ProfileState::active; });
    ASSERT_TRUE(waitFor(sheet->cancel()));
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_TRUE(home.stored("claude-work"));
    EXPECT_TRUE(locksFree("claude-work"));
}

TEST_F(ProfileSheetModelTest, CancellingAReloginLeavesTheProfileAlone) {
    storeActive("work", "ada@example.com", adaStatus);
    claudeLogin("sleep 30");
    auto sheet = reloggingIn("claude-work");
    sheet->signIn();
    // Cancelling a relogin ends only the login. The profile existed before the sheet, so it is
    // neither discarded nor signed out.
    ASSERT_TRUE(waitFor(sheet->cancel()));
    EXPECT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_EQ(home.calls().find("auth logout"), std::string::npos);
    EXPECT_EQ(home.stored("claude-work")->state, ProfileState::active);
    EXPECT_TRUE(locksFree("claude-work"));
    EXPECT_TRUE(signedIn.empty());
}

TEST_F(TerminalSignIn, DestroyingTheModelEndsTheToolBeforeTheLocksGo) {
    auto sheet = waitingForBrowser();
    sheet.reset();
    // The locks may go only after the tool has ended, so the process is looked up once, without
    // waiting, as soon as they are free.
    ASSERT_TRUE(spinUntil([&] { return locksFree("claude-work"); }));
    EXPECT_FALSE(loginRuns());
}


// ---- End to end ------------------------------------------------------------------------------------------

TEST_F(ProfileSheetModelTest, AnAccountIsAddedThroughTheToolAndSignedInAgainFromATerminal) {
    const std::string address = "https://claude.ai/oauth/authorize?code=true&client_id=9d1c250a&state=x9";
    // The tool prints what Claude prints, then waits for the browser (the test, once the sheet
    // shows the address), then signs in.
    claudeLogin("echo 'Opening browser to sign in…'; echo \"If the browser didn't open, visit:\"; echo '" + address +
                "'; printf 'Paste code here if prompted > '; "
                "while [ ! -e \"$FAKE_STATE/browser\" ]; do sleep 0.05; done; " +
                ProfileTestHome::Tool{}.login);
    // Gives the user's own setup something to link to; the links are checked further down.
    fs::create_directories(home.user().home / ".claude");
    writeFile(home.user().home / ".claude" / "settings.json", "{}");
    auto sheet = std::make_unique<Sheet>(Sheet::Purpose::add(), deps());
    sheet->setName("work");
    sheet->signIn();
    // The tool is now looping until the browser file appears, so the address is known to be shown
    // while the login still runs.
    ASSERT_TRUE(spinUntil([&] { return sheet->lastOutput() == address; }));
    writeFile(home.state() / "browser", "");
    settle(*sheet);
    EXPECT_EQ(sheet->lastOutput(), address);
    ASSERT_EQ(sheet->phase(), Sheet::Phase(Sheet::SignedIn{ada}));
    time->advance(800ms);
    settle(*sheet);
    ASSERT_EQ(sheet->phase(), Sheet::Phase(Sheet::Done{}));
    const Profile added = *home.stored("claude-work");
    EXPECT_EQ(added.state, ProfileState::active);
    EXPECT_EQ(added.account, Account("ada@example.com", std::string("Analytical")));
    const fs::path folder = home.paths().profiles() / "claude" / "work";
    std::vector<std::string> links;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_symlink()) links.push_back(fs::read_symlink(entry.path()).string());
    // Compares the text stored in each link, not a resolved path, so it finds only links written
    // with the full path of the place.
    const auto linksInto = [&](const fs::path& place) {
        return std::any_of(links.begin(), links.end(),
                           [&](const std::string& target) { return target.starts_with(place.string()); });
    };
    EXPECT_TRUE(linksInto(home.paths().root())) << "no link into the session hub";
    EXPECT_TRUE(linksInto(home.user().home / ".claude")) << "no link to the shared setup";
    EXPECT_TRUE(locksFree("claude-work"));

    // Signing in again from a terminal: the copied command, run there, finishes the sheet.
    // The tool signs in only where it has a terminal; in the app it waits for the browser.
    claudeLogin("if [ -t 0 ]; then " + ProfileTestHome::Tool{}.login + "; else sleep 30; fi");
    // The copied command runs in a process of its own and has to be told to use the test's home.
    commandHome = home.paths().root().string();
    // The lambda is called on the spot to swap in the built helper, so the copied command starts a
    // real program instead of the bare name "zumbrel".
    auto again = std::make_unique<Sheet>(Sheet::Purpose::signInAgain(added), [&] {
        auto d = deps();
        d.executable = ZUMBREL_TEST_HELPER;
        return d;
    }());
    again->signIn();
    ASSERT_EQ(again->phase(), Sheet::Phase(Sheet::SigningIn{}));
    ASSERT_TRUE(waitFor(again->useTerminal()));
    ASSERT_EQ(copied.size(), 1u);
    QProcess terminal;
    // Starts empty, so the child gets the variables listed here instead of the test's own
    // environment. The fake tools' folder comes first in PATH, so they are found before an
    // installed one.
    QProcessEnvironment environment;
    environment.insert("PATH", QString::fromStdString((home.root() / "bin").string()) + ":/usr/bin:/bin");
    environment.insert("ZUMBREL_TEST_REAL_HOME", QString::fromStdString(home.user().home.string()));
    environment.insert("FAKE_STATE", QString::fromStdString(home.state().string()));
    environment.insert("HOME", QString::fromStdString(home.user().home.string()));
    environment.insert("TERM", "dumb");
    terminal.setProcessEnvironment(environment);
    // script runs the command on a terminal of its own, which makes the fake tool's [ -t 0 ] test
    // true. -e passes on the command's exit status, and the typescript goes to /dev/null.
    terminal.start("script", {"-qec", QString::fromStdString(copied[0]), "/dev/null"});
    // Real time passes here but the fake clock stands still, so the sheet notices the result only
    // at the poll that the next advance sets off.
    ASSERT_TRUE(terminal.waitForFinished(30000));
    EXPECT_EQ(terminal.exitCode(), 0) << terminal.readAll().toStdString();
    time->advance(3s);
    settle(*again);
    ASSERT_EQ(again->phase(), Sheet::Phase(Sheet::SignedIn{ada})) << terminal.readAll().toStdString();
    time->advance(800ms);
    settle(*again);
    EXPECT_EQ(again->phase(), Sheet::Phase(Sheet::Done{}));
    EXPECT_EQ(home.stored("claude-work")->state, ProfileState::active);
}

}  // namespace
}  // namespace zumbrel
