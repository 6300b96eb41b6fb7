/*
 * Runs the app model's notification code against a fake server and a ledger file on disk, which
 * holds the keys already sent and the accounts last seen below the floor. A test first puts usage
 * and ledger state in place, then builds a model with the server installed, waits for notify() and
 * compares what was posted with what was recorded. The second fixture starts from the other end:
 * it calls the relaunch callback the model gave the server, as a click on a notice would, and
 * checks the toast, the copied text and the opened commands. The order "record, post, withdraw on
 * failure" is the main rule under test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/NotificationPort.hpp"
#include "app/model/Problems.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/launch/Launcher.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/notify/NotificationPlanner.hpp"
#include "core/model/Rule.hpp"
#include "core/sessions/SessionFolders.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/support/Redactor.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::spinFor;
using testing::waitFor;

// A notification server the test controls: whether it shows notices, which keys it refuses (and
// with what error), and every post it was handed.
class FakeServer final : public NotificationPort {
public:
    void install(Relaunch onRelaunch) override { relaunch = std::move(onRelaunch); }
    bool authorised() const override { return allowed; }
    // Records each notice whether or not it is refused, so a failed post still counts in posted.
    // The answer goes through the event loop, so a caller sees no result until the loop runs
    // again.
    void post(const std::vector<PlannedNotification>& notifications,
              std::function<void(std::vector<Failure>)> done) override {
        // Runs before anything is recorded here, so the hook sees the ledger exactly as the model
        // left it when it handed the notices over.
        if (atPost) atPost(notifications);
        std::vector<Failure> failures;
        for (const auto& notification : notifications) {
            posted.push_back(notification.key());
            notices.push_back(notification);
            // One failure for each notice, with the same text; an empty list in the answer means
            // that the whole batch was shown.
            if (refuse) failures.push_back({notification, *refuse});
        }
        // Answered later, as a bus would.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), failures] { done(failures); },
            Qt::QueuedConnection);
    }

    // Read afresh on each authorised() call, so a test can flip it between two runs of the same
    // model.
    bool allowed = true;
    std::optional<std::string> refuse;
    // Keys pile up over several runs, and over several models in one test, until the test clears
    // them.
    std::vector<std::string> posted;
    std::vector<PlannedNotification> notices;
    // Empty until install() has run; calling it earlier would throw std::bad_function_call.
    Relaunch relaunch;
    // Looks at the world as each post begins.
    std::function<void(const std::vector<PlannedNotification>&)> atPost;
};

// Gives each test one account, claude-a, and a fake server that can be handed to several models in
// turn.
class NotificationsTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        add("a");
    }
    // The model's problem log must not outlive its home for the tests after this one.
    void TearDown() override {
        // The wait comes first, so that reports still on their way are dealt with before the log
        // is taken from under them.
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }

    // Each call builds a new model on the same home and the same server. What one model leaves for
    // the next is therefore the files and the fake's fields, and the newest install() owns the
    // relaunch callback.
    std::unique_ptr<AppModel> withServer(AppModel::Ports ports = {}) {
        auto app = model(std::move(ports));
        app->notifications().install(server);
        return app;
    }

    // A new ledger object for each call, so that a check after a run does not work with a state
    // read before it.
    NotifiedLedger ledger() const { return NotifiedLedger(paths); }
    fs::path ledgerFile() const { return paths.stateFile("notified.json"); }
    // The key of claude-a's reset notice on the fixture's window.
    std::string resetKey() const {
        // The key ends in the window's reset time in whole seconds since the epoch, here three
        // hours after start: with a start of 1000 it would end in 11800.
        return "reset|claude-a|five_hour|" +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>((start + 3h).time_since_epoch()).count());
    }
    // claude-a was below the floor and now has room again: a reset notice is due.
    void backAboveTheFloor() {
        measured("a", start, 0.5);
        // Replaces the whole set and leaves the sent keys alone. The account is remembered as
        // below while its usage says 0.5, and that difference is what makes the notice due.
        ledger().document().update([](NotifiedLedger::State& s) { s.below = {ProfileID("claude-a")}; });
    }
    // Waits for the log to drain before reading it, as a report may not be written yet when
    // notify() ends. Each entry becomes "area: message", so one comparison covers both.
    std::vector<std::string> problems() const {
        EXPECT_TRUE(waitFor(Problems::drained()));
        std::vector<std::string> lines;
        for (const auto& p : ProblemLog(paths, Redactor({}, {}, {}), systemNow).recent())
            lines.push_back(p.area + ": " + p.message);
        return lines;
    }

    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
};

// Nothing is asked of the user: the server's answer to its last probe is the permission, for
// the tour's status and its request alike; without a server notices are not allowed.
TEST_F(NotificationsTest, ThePermissionIsTheServersLastAnswer) {
    auto bare = model();
    EXPECT_FALSE(bare->notifications().authorised());
    const auto bareAnswer = bare->notifications().requestAuthorisation();
    // Must hold before result() is called: on an unfinished future that call blocks this thread,
    // and with it the event loop.
    ASSERT_TRUE(bareAnswer.isFinished());
    EXPECT_FALSE(bareAnswer.result());

    auto app = withServer();
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "allowed " << allowed);
        // The flag changes under a living model, so an answer remembered from the first round
        // would fail the second.
        server->allowed = allowed;
        app->notifications().requestPermission();
        EXPECT_EQ(app->notifications().authorised(), allowed);
        const auto answer = app->notifications().requestAuthorisation();
        ASSERT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), allowed);
    }
}

TEST_F(NotificationsTest, WritesOnlyWhatChangedAndPostsOnlyWhatIsRecorded) {
    struct Case {
        const char* name;
        double used;
        bool wasBelow;
        // Whether the run has to create the ledger file when there was none before it.
        bool written;
        std::vector<std::string> posted;
        std::set<ProfileID> below;
    };
    const std::string reset = resetKey();
    // At 0.5 with nobody below, nothing changes and no file appears. At 0.95 claude-a enters the
    // below set, which must be saved although no notice is due. With claude-a already below and
    // usage back at 0.5, the reset is posted and the set empties again.
    const Case cases[] = {
        {"nothing planned, below unchanged", 0.5, false, false, {}, {}},
        {"only below changed", 0.95, false, true, {}, {ProfileID("claude-a")}},
        {"a reset notice", 0.5, true, true, {reset}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ledgerFile());
        // The server is shared by the cases, so keys from the case before would otherwise be
        // counted here.
        server->posted.clear();
        measured("a", start, c.used);
        if (c.wasBelow) ledger().document().update([](NotifiedLedger::State& s) { s.below = {ProfileID("claude-a")}; });
        // Taken after the seeding, which itself creates the file in the third case. The existence
        // check therefore says something about the run in the first two cases; for the third, the
        // state read below does.
        const bool existed = fs::exists(ledgerFile());
        auto app = withServer();
        ASSERT_TRUE(waitFor(app->notifications().notify()));
        EXPECT_EQ(server->posted, c.posted);
        EXPECT_EQ(fs::exists(ledgerFile()), existed || c.written);
        const auto state = ledger().read();
        EXPECT_EQ(state.below, c.below);
        // at() throws when the key is missing, so a notice posted without a record fails the test
        // here.
        for (const auto& key : c.posted) EXPECT_EQ(state.sent.at(key), start);
    }
}

// Three runs post the same key: two are refused and the third is shown. A record that stayed after
// a refusal would silence the notice for good, and one missing after the success would repeat it.
TEST_F(NotificationsTest, AFailedPostIsWithdrawnAndPostedByTheNextRefresh) {
    backAboveTheFloor();
    auto app = withServer();
    // Recorded before it is posted.
    server->atPost = [this](const std::vector<PlannedNotification>& notices) {
        const auto sent = ledger().read().sent;
        // Checked from inside post(), the one moment at which recording before posting can be told
        // from recording after it.
        for (const auto& notice : notices) EXPECT_TRUE(sent.contains(notice.key())) << notice.key();
    };
    server->refuse = "org.freedesktop.DBus.Error.NoReply: Did not receive a reply";
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_EQ(server->posted, std::vector<std::string>{resetKey()});
    // Back where it was: the reset is due again.
    EXPECT_EQ(ledger().read(), (NotifiedLedger::State{{}, {ProfileID("claude-a")}}));
    // The second refusal posts again but adds no second line to the problem log: two equal
    // failures leave one entry.
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_EQ(problems(), std::vector<std::string>{"notifications: " + *server->refuse});

    server->refuse.reset();
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    // The key is there three times because the fake also counts the two refused posts.
    EXPECT_EQ(server->posted, (std::vector<std::string>(3, resetKey())));
    EXPECT_EQ(ledger().read().sent.count(resetKey()), 1u);
    // Shown now: not again.
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_EQ(server->posted.size(), 3u);
}

TEST_F(NotificationsTest, WithoutAServerNothingIsRecordedUntilOneAppears) {
    backAboveTheFloor();
    // The whole state is compared later, not just the sent keys. Had the run dropped claude-a from
    // the below set while no server was there, the reset would no longer be due once one appeared.
    const auto before = ledger().read();
    auto app = withServer();
    server->allowed = false;
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_TRUE(server->posted.empty());
    EXPECT_EQ(ledger().read(), before);

    server->allowed = true;
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_EQ(server->posted, std::vector<std::string>{resetKey()});
}

TEST_F(NotificationsTest, AnUnsavableLedgerPostsNothingUntilItCanBeSaved) {
    backAboveTheFloor();
    // The backup's place is taken: the atomic write fails, whoever runs the test.
    fs::create_directories(paths.stateFile("notified.json.bak") / "x");
    auto app = withServer();
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    // A notice shown without a saved record would be due again on the next run, so a failed save
    // holds the post back.
    EXPECT_TRUE(server->posted.empty());
    ASSERT_TRUE(app->actionError());
    EXPECT_TRUE(app->actionError()->starts_with("Couldn't save notification state: ")) << *app->actionError();

    // With the obstacle gone the same model posts on its next run; the failed save has not used
    // the notice up.
    fs::remove_all(paths.stateFile("notified.json.bak"));
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_EQ(server->posted, std::vector<std::string>{resetKey()});
}

TEST_F(NotificationsTest, AnUnreadableLedgerSaysSoAndPlansNothing) {
    // This usage would change the below set, so a run that took the broken file for an empty
    // ledger would have a reason to write over it.
    measured("a", start, 0.95);
    testing::writeFile(ledgerFile(), "{not json");
    auto app = withServer();
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    EXPECT_TRUE(server->posted.empty());
    ASSERT_TRUE(app->actionError());
    EXPECT_TRUE(app->actionError()->starts_with("Couldn't read notification state: ")) << *app->actionError();
    // The unreadable content is left as it was, not replaced by a fresh ledger.
    EXPECT_EQ(testing::readFile(ledgerFile()), "{not json");
}

TEST_F(NotificationsTest, RunsDoNotOverlapAndEachNoticeIsPostedOnce) {
    backAboveTheFloor();
    auto app = withServer();
    // The event loop does not run between these three calls, so the later ones arrive before the
    // first can have its answer. Runs planned side by side could each find the reset due and post
    // it.
    const auto first = app->notifications().notify();
    const auto second = app->notifications().notify();
    const auto third = app->notifications().notify();
    ASSERT_TRUE(waitFor(third));
    // Just the third future was waited for; the earlier two must have ended by then.
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(server->posted, std::vector<std::string>{resetKey()});
}

TEST_F(NotificationsTest, ACompletedRefreshPosts) {
    ledger().document().update([](NotifiedLedger::State& s) { s.below = {ProfileID("claude-a")}; });
    auto app = withServer();
    // No notify() here: the refresh itself has to lead to the post, and before its future ends.
    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::force())));
    ASSERT_EQ(server->posted.size(), 1u);
    // Compares the key up to the last bar and leaves the window's reset time open.
    EXPECT_TRUE(server->posted[0].starts_with("reset|claude-a|five_hour|")) << server->posted[0];
}

// A running session makes a near-limit notice that can continue its conversation: the newest
// live session of the account is the one named, with the folder its conversation started in.
TEST_F(NotificationsTest, TheNewestRunningSessionMakesTheNoticeActionable) {
    // The second account has 0.75 of its window left, which makes it the alternative the notice
    // can offer.
    add("b");
    measured("a", start, 0.95);
    measured("b", start, 0.25);
    fs::create_directories(dir / "code" / "old");
    // Made canonical because the folder is compared as text, and the temporary directory may be
    // reached through a symbolic link.
    const std::string folder = fs::canonical(dir / "code").string();
    const auto inspector = std::make_shared<LiveProcessInspector>();
    // The test's own process stands in for both sessions: it is sure to be alive, and its
    // fingerprint matches when the inspector looks again.
    const auto alive = *inspector->fingerprint(::getpid());
    const LaunchRecord older{ProfileID("claude-a"), Provider::claude, folder + "/old", start - 2h, "terminal",
                             alive, "/usr/bin/claude", std::string("sess-0"), std::nullopt};
    // Has the same account and the same live process as the older record, so the later start is
    // what makes sess-1 win over sess-0.
    const LaunchRecord newer{ProfileID("claude-a"), Provider::claude, folder, start - 1h, "terminal",
                             alive, "/usr/bin/claude", std::string("sess-1"), std::nullopt};
    LaunchLog(paths, inspector).document().update([&](std::vector<LaunchRecord>& records) {
        records = {older, newer};
    });
    // Stores where the conversation began, which the notice needs in order to name a folder to
    // continue in.
    SessionFolders(paths).record(Provider::claude, "sess-1", folder, start);

    auto app = withServer();
    ASSERT_TRUE(waitFor(app->notifications().notify()));
    ASSERT_EQ(server->notices.size(), 1u);
    const auto& notice = server->notices[0];
    EXPECT_EQ(notice.kind, PlannedNotification::Kind::nearLimit);
    EXPECT_TRUE(notice.isActionable());
    EXPECT_EQ(notice.session, "sess-1");
    EXPECT_EQ(notice.folder, folder);
    EXPECT_EQ(notice.alternative, ProfileID("claude-b"));
}

// ---- Continuing elsewhere ----------------------------------------------------------------------

class ContinueElsewhereTest : public NotificationsTest {
protected:
    // The base has to run first, as it adds claude-a. That account is then nearly used up and
    // claude-b has 0.75 left, so a click has one place to go unless a test changes the numbers.
    void SetUp() override {
        NotificationsTest::SetUp();
        add("b");
        measured("a", start, 0.95);
        measured("b", start, 0.25);
        fs::create_directories(dir / "code");
        folder = fs::canonical(dir / "code").string();
    }

    // The toast a click ends with, and what was copied.
    std::pair<std::optional<std::string>, std::vector<std::string>> click(const std::string& profile,
                                                                          bool openTerminal = false) {
        // Declared before the model, whose port writes into it by reference, so it is still there
        // while the model is being destroyed.
        std::vector<std::string> pasted;
        AppModel::Ports ports;
        // Whatever terminal kind is asked for, the launcher made here just notes the command in
        // the shared list, so no real terminal opens.
        ports.launching.makeLauncher = [this](LauncherKind kind) -> std::shared_ptr<Launcher> {
            return std::make_shared<RecordingLauncher>(kind, opened);
        };
        ports.launching.writePasteboard = [&pasted](const std::string& text) { pasted.push_back(text); };
        auto app = withServer(ports);
        // Sets the program name that the copied command starts with.
        app->commandLine().setCliCommand("zumbrel");
        server->relaunch(ProfileID(profile), "sess-1", folder, openTerminal);
        // The toast is taken as the sign that the click has been dealt with. If none comes within
        // 10 s the check fails and the returned toast is empty.
        EXPECT_TRUE(testing::spinUntil([&] { return app->toast().text().has_value(); }, 10s));
        return {app->toast().text(), pasted};
    }

    // A terminal that records what it was asked to run.
    class RecordingLauncher final : public Launcher {
    public:
        RecordingLauncher(LauncherKind kind, std::shared_ptr<std::vector<TerminalCommand>> opened)
            : kind_(kind), opened_(std::move(opened)) {}
        LauncherKind kind() const override { return kind_; }
        void open(const TerminalCommand& command, std::stop_token) override { opened_->push_back(command); }

    private:
        LauncherKind kind_;
        std::shared_ptr<std::vector<TerminalCommand>> opened_;
    };

    std::string folder;
    // Shared with the launchers, so the commands can still be read after click() has destroyed its
    // model. It is not emptied between clicks.
    std::shared_ptr<std::vector<TerminalCommand>> opened = std::make_shared<std::vector<TerminalCommand>>();
};

// Goes through the reasons one after another on the same home: no known origin, two conflicting
// origins, no account with room, unreadable settings. Each step removes the obstacle before it, so
// the next one is reached.
TEST_F(ContinueElsewhereTest, ToastsSayWhyNothingWasCopied) {
    const std::string noOrigin =
        "Zumbrel can't tell where this conversation started, so it can't continue it on another account.";
    EXPECT_EQ(click("claude-a").first, noOrigin);
    // Two conversation files of the session name different folders.
    const fs::path projects = SessionHub(paths).root(Provider::claude) / "projects";
    // Writes the same session id under two project folders with the working directories /first and
    // /second, so neither can be preferred.
    for (const char* place : {"first", "second"}) {
        fs::create_directories(projects / place);
        testing::writeFile(projects / place / "sess-1.jsonl", R"({"cwd":"/)" + std::string(place) +
                                                                  R"(","sessionId":"sess-1","type":"user"})" "\n");
    }
    // The toast is the same for a missing and for a conflicting origin, so this makes sure that
    // the second case is really the one being tested.
    ASSERT_EQ(SessionFolders(paths).origin(Provider::claude, "sess-1", start).kind,
              SessionFolders::Lookup::Kind::conflicting);
    EXPECT_EQ(click("claude-a").first, noOrigin);
    fs::remove_all(projects);

    // The origin known, but the other account used up as well.
    SessionFolders(paths).record(Provider::claude, "sess-1", folder, start);
    // Now both accounts stand at 0.95, and the search for another one finds none with room.
    measured("b", start, 0.95);
    EXPECT_EQ(click("claude-a").first,
              "No other Claude account allowed here has room right now. Nothing was copied.");

    // Comes last because the broken settings stay in place and would hide the other reasons.
    testing::writeFile(paths.config(), "{broken");
    EXPECT_EQ(click("claude-a").first, "Couldn't read Zumbrel's settings, so nothing was opened or copied.");
}

TEST_F(ContinueElsewhereTest, AClickCopiesTheResumeCommandForTheBestOtherAccount) {
    SessionFolders(paths).record(Provider::claude, "sess-1", folder, start);
    const auto [toast, pasted] = click("claude-a");
    EXPECT_EQ(toast, "Command to continue on claude-b copied. Paste it in a terminal.");
    const auto home = paths.root().string();
    ASSERT_EQ(pasted.size(), 1u);
    // The expected text is built by LaunchCommand itself. The test thus pins the account, folder,
    // session and home that were chosen, not the way the command is quoted.
    EXPECT_EQ(pasted[0], LaunchCommand::relaunch("zumbrel", Provider::claude, ProfileID("claude-b"), folder, "sess-1",
                                                 home)
                             .terminal()
                             .copyable());
}

// The notice's button opens the command in the terminal, with the helper inside the bundle.
TEST_F(ContinueElsewhereTest, TheButtonOpensTheResumeCommandInATerminal) {
    SessionFolders(paths).record(Provider::claude, "sess-1", folder, start);
    const auto [toast, pasted] = click("claude-a", true);
    EXPECT_TRUE(pasted.empty());
    ASSERT_EQ(opened->size(), 1u);
    // Unlike the copied command, which starts with the configured name, this one uses the path of
    // the bundled helper.
    EXPECT_EQ(opened->front(), LaunchCommand::relaunch(AppModel::bundledCLI(), Provider::claude, ProfileID("claude-b"),
                                                       folder, "sess-1", paths.root().string())
                                   .terminal());
    EXPECT_TRUE(toast->starts_with("Opened in ")) << *toast;
}

// The project allows only claude-b and claude-c, and claude-b is signed into another account: the
// choice skips it, as the refusal check after it would refuse it.
TEST_F(ContinueElsewhereTest, AnAccountSignedIntoAnotherIsNotChosen) {
    add("c");
    // By room alone claude-b would win with 0.9 left against 0.7 for claude-c, so the result below
    // can come only from skipping it.
    measured("b", start, 0.1);
    measured("c", start, 0.3);
    SessionFolders(paths).record(Provider::claude, "sess-1", folder, start);
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        Project project;
        project.path = folder;
        project.rules.emplace(Provider::claude, Rule::only({ProfileID("claude-b"), ProfileID("claude-c")}));
        config.projects.push_back(project);
    });
    // Loaded from the saved settings so that the record below carries this profile's own creation
    // time.
    const Profile b = *ConfigStore(paths).load().profile(ProfileID("claude-b"));
    IdentityLedger(paths).document().update([&](IdentityLedger::Records& records) {
        records[b.id] = IdentityRecord{b.createdAt, Account("someone@example.com", std::nullopt), start,
                                       {IdentityRecord::Field::email}};
    });
    EXPECT_EQ(click("claude-a").first, "Command to continue on claude-c copied. Paste it in a terminal.");
}

TEST_F(ContinueElsewhereTest, AVanishedAccountEndsSilently) {
    auto app = withServer();
    // Called directly instead of through click(), which waits for a toast that must not come here.
    // The future still has to end.
    ASSERT_TRUE(waitFor(app->notifications().continueElsewhere(ProfileID("claude-gone"), "sess-1", folder, false)));
    EXPECT_FALSE(app->toast().text());
}

}  // namespace
}  // namespace zumbrel

namespace zumbrel {
namespace {

// Once an uninstall has removed the home the app's live surfaces go: the popover closes, the tray
// icon is put away, and a notification's action writes nothing.
TEST_F(ContinueElsewhereTest, AfterAnUninstallTheSurfacesGoAndActionsAreIgnored) {
    // Collects the port calls and the signal in one list, so that their order can be compared as
    // well.
    std::vector<std::string> seen;
    std::vector<std::string> pasted;
    AppModel::Ports ports;
    ports.closePopover = [&] { seen.push_back("close popover"); };
    ports.hideStatusItem = [&] { seen.push_back("hide tray"); };
    ports.launching.writePasteboard = [&pasted](const std::string& text) { pasted.push_back(text); };
    auto app = withServer(ports);
    QObject::connect(app.get(), &AppModel::uninstalledChanged, [&] { seen.push_back("uninstalled"); });
    EXPECT_FALSE(app->uninstalled());

    // The second call must have no effect: the list below holds each step once, with the surfaces
    // gone before the signal is sent.
    app->markUninstalled();
    app->markUninstalled();
    EXPECT_TRUE(app->uninstalled());
    EXPECT_EQ(seen, (std::vector<std::string>{"close popover", "hide tray", "uninstalled"})) << "once";

    server->relaunch(ProfileID("claude-a"), "sess-1", folder, false);
    // An ignored action gives nothing to wait for, so the loop runs for a while to let a wrong
    // toast or copy show itself.
    testing::spinFor(200ms);
    EXPECT_FALSE(app->toast().text());
    EXPECT_TRUE(pasted.empty());
}

}  // namespace
}  // namespace zumbrel
