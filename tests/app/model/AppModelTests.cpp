/*
 * Runs an AppModel against a temporary home folder and checks what it shows, what it leaves on
 * disk and which problems it records. The fixture writes configuration and snapshots through
 * ConfigStore and StateStore, then model() builds a model over fakes: tools that answer from a
 * movable clock, and folder changes and sleep that are announced by hand. Files changed behind a
 * model's back reach it through a reload, Refresh Now or an announcement after start(). Polls run
 * beside the test, so results are checked after spinning the event loop or waiting on a returned
 * future, and a gate can hold a poll at a known point.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Problems.hpp"
#include "app/model/SleepWake.hpp"
#include "app/model/WatchPort.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/StoredDate.hpp"
#include "support/Gate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::spinFor;
using testing::spinUntil;
using testing::Gate;
using testing::TempDir;
using testing::waitFor;

// A tool that measures every account at the test clock's time, and reports who is signed in to
// its own setup. Either may be held at a gate.
class FakeTool final : public ProviderAdapter {
public:
    FakeTool(Provider provider, std::function<Time()> now) : provider_(provider), now_(std::move(now)) {}

    Provider provider() const override { return provider_; }

    // The gate comes before the counter, so a fetch held at the gate is not yet in `polled`; tests
    // ask the gate itself whether a poll has begun. The reading carries the clock's time after the
    // gate opens, not the time the fetch was called.
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token) const override {
        if (usageGate) usageGate->enter();
        polled.fetch_add(1);
        return testing::reading(profile.id, now_(), used);
    }

    // With `signedIn` unset the answer is nullopt, meaning that nobody is signed in. Like the
    // usage fetch it blocks its caller at the gate, so it must not run on the thread that opens
    // the gate.
    std::optional<Identity> fetchIdentity(const Profile&, const AdapterContext&, std::stop_token) const override {
        if (identityGate) identityGate->enter();
        if (!signedIn) return std::nullopt;
        return Identity{*signedIn, std::string("max"), std::nullopt};
    }

    // A null gate lets fetches straight through. The pointers, `signedIn` and `used` are read
    // without a lock, so set them before a pass starts and not while a fetch may be reading them.
    std::shared_ptr<Gate> usageGate;
    std::shared_ptr<Gate> identityGate;
    std::optional<std::string> signedIn;
    double used = 0.5;
    // Mutable because the fetch is const, and atomic because fetches count here while the test's
    // own thread reads the number.
    mutable std::atomic<int> polled{0};

private:
    Provider provider_;
    std::function<Time()> now_;
};

// Folder watching that the test drives: it reports a change of a watched folder when told.
class FakeWatchPort final : public WatchPort {
public:
    // Kept outside the port and shared with the fixture, so a test can still look at the watches
    // after the model has destroyed its port, as the stop test does.
    struct Shared {
        std::map<int, fs::path> watches;
        std::function<void(const Event&)> handler;
        int next = 1;
    };
    explicit FakeWatchPort(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::optional<int> add(const fs::path& folder) override {
        // A folder that doesn't exist gets no watch and uses up no number, so the folders must be
        // there before the model starts watching.
        if (!fs::is_directory(folder)) return std::nullopt;
        shared_->watches[shared_->next] = folder;
        // Numbers start at 1 and are not reused: after watches 1 and 2 are removed, the next
        // folder gets 3, so a late event for an old watch can't be taken for a new one.
        return shared_->next++;
    }
    void remove(int watch) override { shared_->watches.erase(watch); }
    void setHandler(std::function<void(const Event&)> handler) override { shared_->handler = std::move(handler); }

private:
    std::shared_ptr<Shared> shared_;
};

// Sleep and wake that the test announces.
class FakeSleepWake final : public SleepWakeSource {
public:
    // Its destruction is what ends the observing, and tests read that from `observed`. It holds a
    // plain pointer, so the source must outlive it; the fixture owns the source, while the models
    // are locals of the test bodies and go first.
    struct Observation final : SleepWakeObservation {
        FakeSleepWake* source;
        explicit Observation(FakeSleepWake* source) : source(source) {}
        ~Observation() override { source->observed = false; }
    };
    // A second call replaces the first call's handlers. Ending the observation clears only the
    // flag and leaves the handlers set, so tests call them only while a model is observing.
    std::unique_ptr<SleepWakeObservation> observe(std::function<void()> willSleep,
                                                  std::function<void()> didWake) override {
        this->willSleep = std::move(willSleep);
        this->didWake = std::move(didWake);
        observed = true;
        return std::make_unique<Observation>(this);
    }
    std::function<void()> willSleep;
    std::function<void()> didWake;
    bool observed = false;
};

// These are the ids that profiles made by add() get from tool and slug: add(Provider::claude,
// "work") yields "claude-work".
const ProfileID work("claude-work");
const ProfileID play("claude-play");
const ProfileID team("codex-team");

// The members initialise one another in the order declared: `paths` needs `dir`, `clockValue`
// needs `start`, `clock` needs `clockValue`, and the two tools need `clock`. Moving one above what
// it uses would read an unbuilt member.
class AppModelTest : public ::testing::Test {
protected:
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    // Rounded to whole milliseconds because tests compare times based on it for equality with
    // times read back from the stored documents, where finer digits could be lost.
    const Time start = Time{std::chrono::milliseconds(roundedMilliseconds(systemNow()))};
    std::shared_ptr<std::atomic<Time::rep>> clockValue =
        std::make_shared<std::atomic<Time::rep>>(start.time_since_epoch().count());
    // Captures the shared counter rather than the fixture, so copies held by the tools and the
    // model follow advance() and stay valid for a poll that outlives the model.
    Clock clock = [v = clockValue] { return Time{Duration{v->load()}}; };
    std::shared_ptr<FakeTool> claude = std::make_shared<FakeTool>(Provider::claude, clock);
    std::shared_ptr<FakeTool> codex = std::make_shared<FakeTool>(Provider::codex, clock);
    std::shared_ptr<FakeWatchPort::Shared> watches = std::make_shared<FakeWatchPort::Shared>();
    std::shared_ptr<FakeSleepWake> sleepWake = std::make_shared<FakeSleepWake>();
    std::vector<std::string> revealed;

    void SetUp() override {
        paths.prepare();
        fs::create_directories(dir / "user");
        fs::create_directories(dir / "bin");
        // The tools' own commands, for what the model runs through them (signing out abandoned
        // sign-ins): each succeeds and notes that it ran.
        for (const std::string tool : {"claude", "codex", "agy"}) {
            std::ofstream(dir / "bin" / tool) << "#!/bin/sh\necho \"$@\" >> '" << (dir / "ran").string() << "'\n";
            // The stream above is a temporary and is closed by the end of its statement, so the
            // script is complete before it is made executable. Without this permission the model
            // couldn't run it.
            fs::permissions(dir / "bin" / tool, fs::perms::owner_all);
        }
    }

    // The model points the process's problem log at its home; the next test starts without one.
    void TearDown() override {
        // Waits first, while the temporary home still exists and the log is still set, so problems
        // queued by this test are dealt with before the log is taken away.
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }

    void advance(Duration by) { clockValue->fetch_add(by.count()); }
    Time now() const { return Time{Duration{clockValue->load()}}; }

    // The three tools are overridden with the scripts from SetUp, and HOME lies under the
    // temporary folder, so a command run through this context leaves a line in `ran` instead of
    // reaching a tool installed on the machine.
    AdapterContext context() const {
        auto runner = std::make_shared<LiveProcessRunner>();
        std::map<Provider, fs::path> overrides{{Provider::claude, dir / "bin" / "claude"},
                                               {Provider::codex, dir / "bin" / "codex"},
                                               {Provider::antigravity, dir / "bin" / "agy"}};
        auto locator = std::make_shared<CLILocator>(runner, overrides, "/bin/sh", dir / "user", "tester");
        return AdapterContext(runner, locator, {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "user").string()}},
                              dir / "user", clock, nullptr, 10s, paths.state() / "poll-cwd");
    }

    AppModel::Ports ports() {
        AppModel::Ports ports;
        // The factory makes a new port per call, but all of them share one set of watches, so a
        // model started again is still visible through `watches`.
        ports.watchPort = [shared = watches] { return std::make_unique<FakeWatchPort>(shared); };
        ports.sleepWake = sleepWake;
        // Captures the fixture itself, so a model made from these ports must not outlive the test.
        ports.reveal = [this](const std::string& path) { revealed.push_back(path); };
        // Hands out the fixture's own fakes, so a gate or sign-in set on `claude` after the model
        // was built still takes effect. Antigravity has no fake and gets null.
        ports.adapters = [claude = claude, codex = codex](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            if (provider == Provider::claude) return claude;
            if (provider == Provider::codex) return codex;
            return nullptr;
        };
        return ports;
    }

    // The home folder text "/home/tester" deliberately differs from the real user's folder, `dir /
    // "user"`, so a test can tell which of the two a derived value was built from. The model reads
    // the stored files as it is built, so whatever it should show at first must be written before
    // this call.
    std::unique_ptr<AppModel> model() { return std::make_unique<AppModel>(paths, context(), clock, "/home/tester", ports()); }

    // Changes only the file: a model that already exists doesn't know the new account until it
    // rereads its configuration. `created` matters for pending accounts, whose age decides whether
    // start() clears them.
    Profile add(Provider provider, const std::string& slug, ProfileState state = ProfileState::active,
                std::optional<Time> created = std::nullopt) {
        const fs::path folder = paths.profiles() / std::string(provider::cliName(provider)) / slug;
        fs::create_directories(folder);
        auto profile = Profile::make(provider, slug, slug, ProfileHome::makePath(folder.string()), state, false,
                                     created.value_or(start));
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
        // Returns the account as read back from the file, so callers compare with what a model
        // would load rather than with the value built here.
        return *ConfigStore(paths).load().profile(profile.id);
    }

    // The window's own time is fixed at `start + 3h` whatever `at` is, so two readings of an
    // account differ only in the time and share passed in.
    UsageSnapshot measured(const ProfileID& id, Time at, double used) const {
        UsageSnapshot s;
        s.profileID = id;
        s.fetchedAt = at;
        s.windows = {LimitWindow::make("five_hour", std::nullopt, "5h", used, start + 3h, 18000,
                                       LimitWindow::Kind::shortWindow)};
        s.outcome = FetchOutcome::ok();
        return s;
    }

    void store(const UsageSnapshot& snapshot) const {
        // Replaces this account's reading and keeps the others. The document as it was before the
        // write becomes the backup, which the unreadable snapshots test restores from.
        StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(snapshot.profileID, snapshot); });
    }

    AppModel::Snapshots stored() const { return StateStore(paths).snapshots().read(); }

    void setInterval(int minutes) {
        // Writes the file only; the scheduler takes the new interval when the model rereads its
        // configuration.
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.settings.pollIntervalMinutes = minutes; });
    }

    // Reports a change of a watched folder, as the folder watcher's port would.
    void announce(const fs::path& folder) {
        // Does nothing if no watch covers the folder, so a test must start the model first. The
        // handler runs inside the loop over the watches, so it must not remove the watch being
        // reported.
        for (const auto& [watch, path] : watches->watches)
            if (path == folder && watches->handler) watches->handler({watch, WatchPort::Event::Kind::changed});
    }

    std::vector<ProblemLog::Problem> problems() const {
        // Reads the log afresh from the current home. Recording goes on in the background, so wait
        // for Problems::drained() before calling this, or a problem just reported may be absent.
        return ProblemLog(paths, Redactor({}, {}, {}), systemNow).recent();
    }
};

// ---- Reading the home folder --------------------------------------------------------------------

TEST_F(AppModelTest, AnUnreadableConfigurationIsShownAndAFixSeenByTheWatcherTakesEffect) {
    add(Provider::claude, "work");
    setInterval(10);
    // Keeps the good text before the damage, so that the same configuration can be put back byte
    // for byte later.
    const std::string good = [&] {
        std::ifstream in(paths.config());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string sentence = testing::damageConfig(paths);
    ASSERT_FALSE(sentence.empty());

    auto app = model();
    EXPECT_TRUE(app->config().profiles.empty());
    EXPECT_EQ(app->loadError(), sentence);
    // The file asked for 10 minutes, but it can't be read, so the model runs on the 300 seconds
    // that it uses without a configuration; the 600 seconds appear only after the file is
    // restored.
    EXPECT_EQ(app->scheduler().interval(), 300s);
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(app->firstConfigRead()));

    // Must come before the announcement: only a started model has a watch on the home folder, and
    // announce() reaches nobody without one.
    app->start();
    std::ofstream(paths.config(), std::ios::trunc) << good;
    announce(paths.root());
    // The reread may follow the announcement only after some turns of the event loop, hence the
    // spinning instead of a direct check.
    ASSERT_TRUE(spinUntil([&] { return !app->loadError(); }));
    ASSERT_EQ(app->config().profiles.size(), 1u);
    EXPECT_EQ(app->config().profiles[0].id, work);
    EXPECT_EQ(app->scheduler().interval(), 600s);
    app->stop();
}

// The bytes of a file, to check that nothing was written over it.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What reading a document gives when it fails: the store's sentence.
template <class Read>
std::string failureOf(Read read) {
    // An empty result means that the read succeeded. Only exceptions derived from std::exception
    // become a sentence; others pass through and fail the test.
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// A failure because config.json couldn't be read (a change refused, a check that names the file's
// trouble) goes from the footer's error once the file reads again; another failure stays. The
// unreadable file is one problem, however often it is reread.
TEST_F(AppModelTest, AFailureOfAnUnreadableConfigurationGoesWhenTheFileReadsAgain) {
    const Profile profile = add(Provider::claude, "work");
    const std::string good = contents(paths.config());
    auto app = model();
    struct Case {
        const char* what;
        // What fails while the file can't be read, given the store's sentence.
        std::function<void(const std::string& sentence)> fail;
        bool staysAfterFix;
        // The damage itself gives one. The refused pin adds a second because its failure is the
        // very same sentence. The failed check puts words before the sentence, so it isn't equal
        // to it and the count stays at 1.
        int recorded;  // problems saying the store's sentence alone
    };
    const Case cases[] = {
        {"a pin refused by the damage",
         [&](const std::string& sentence) {
             ASSERT_TRUE(waitFor(app->pin(profile)));
             EXPECT_EQ(app->actionError(), sentence);
         },
         false, 2},
        {"a check naming the damage",
         [&](const std::string& sentence) {
             app->setActionError("Couldn't check the Getting Started record: " + sentence);
         },
         false, 1},
        {"an earlier, other failure", [&](const std::string&) {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with an unrelated failure. The first two cases replace it with one that
        // contains the store's sentence; the third leaves it, to show that it survives the reread.
        app->setActionError("The disk is full.");
        std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
        const std::string sentence = failureOf([&] { ConfigStore(paths).load(); });
        // Rereading twice with the same damage must give one recorded problem, which the count at
        // the end of the case checks.
        app->reloadConfig();
        app->reloadConfig();
        ASSERT_EQ(app->loadError(), sentence);
        c.fail(sentence);
        // The refused change must not have written over the damaged file, or the user would lose
        // what could still be rescued from it.
        EXPECT_EQ(contents(paths.config()), "{ not json");
        const auto before = app->actionError();

        std::ofstream(paths.config(), std::ios::trunc) << good;
        app->reloadConfig();
        EXPECT_FALSE(app->loadError());
        EXPECT_EQ(app->actionError(), c.staysAfterFix ? before : std::nullopt);

        // Recording has to end before the log is read, and also before it is emptied below; a late
        // write would otherwise be counted in the next case.
        ASSERT_TRUE(waitFor(Problems::drained()));
        int recorded = 0;
        for (const auto& problem : problems()) recorded += problem.area == "app" && problem.message == sentence;
        EXPECT_EQ(recorded, c.recorded);
        // Clears the shown failure and the log, since the cases share one model and one home and
        // the sentence is looked for again in each.
        app->setActionError(std::nullopt);
        std::ofstream(paths.stateFile("problems.json"), std::ios::trunc) << "[]";
    }
}

// A snapshots document that can't be read is told with the store's sentence and recorded once;
// polls go on, the figures shown stay, and the document is left as it is for the user to restore.
// Restoring it (in place, as `cp` does) and rereading takes the backup's figures.
TEST_F(AppModelTest, AnUnreadableSnapshotsDocumentIsToldAndLeftForTheUserToRestore) {
    add(Provider::claude, "work");
    store(measured(work, start - 20min, 0.25));
    store(measured(work, start - 10min, 0.5));  // the backup holds the first reading
    auto app = model();
    // Both stores came before the model, so this is the second reading, with 0.5 used; the
    // backup's 0.25 must not appear until the user restores it.
    const AppModel::Snapshots shown = app->snapshots();
    EXPECT_FALSE(app->snapshotsError());
    int told = 0;
    QObject::connect(app.get(), &AppModel::snapshotsErrorChanged, [&] { ++told; });

    const fs::path document = paths.stateFile("snapshots.json");
    std::ofstream(document, std::ios::trunc) << "[1,";
    const std::string sentence = failureOf([&] { StateStore(paths).snapshots().read(); });
    ASSERT_NE(sentence.find("Restore the previous version with: cp "), std::string::npos) << sentence;
    app->reloadState();
    app->reloadState();
    EXPECT_EQ(app->snapshotsError(), sentence);
    // The second reread finds the same sentence and tells nothing new, so two rereads give one
    // signal.
    EXPECT_EQ(told, 1);

    // The poll does run, as the count of 1 shows, but its reading can't be merged into a document
    // that doesn't read. So neither the figures shown nor the file may change.
    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::force())));
    EXPECT_EQ(claude->polled, 1);
    EXPECT_EQ(app->snapshots(), shown);
    EXPECT_EQ(contents(document), "[1,");
    ASSERT_TRUE(waitFor(Problems::drained()));
    int recorded = 0;
    for (const auto& problem : problems()) recorded += problem.area == "app" && problem.message == sentence;
    EXPECT_EQ(recorded, 1);

    // `+=` appends to the name without a separator, giving snapshots.json.bak beside the document,
    // whereas `/` would make a path below it.
    fs::copy_file(fs::path(document) += ".bak", document, fs::copy_options::overwrite_existing);
    app->reloadState();
    EXPECT_FALSE(app->snapshotsError());
    // One signal when the error appeared and one now that it has gone.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(app->snapshots().at(work), measured(work, start - 20min, 0.25));
    // With the document readable again, a forced poll is saved as well as shown, and the model and
    // the file agree on the new time.
    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::force())));
    EXPECT_EQ(stored().at(work).fetchedAt, now());
    EXPECT_EQ(app->snapshots().at(work).fetchedAt, now());
}

// Refresh Now reads the home's files before it polls: files put back where the watcher didn't see
// them are taken at once.
TEST_F(AppModelTest, RefreshNowRereadsTheHomeFirst) {
    add(Provider::claude, "work");
    store(measured(work, start - 10min, 0.5));
    const std::string config = contents(paths.config());
    const std::string snapshots = contents(paths.stateFile("snapshots.json"));
    std::ofstream(paths.config(), std::ios::trunc) << "{ not json";
    std::ofstream(paths.stateFile("snapshots.json"), std::ios::trunc) << "[1,";
    auto app = model();
    ASSERT_TRUE(app->loadError());
    ASSERT_TRUE(app->snapshotsError());

    std::ofstream(paths.config(), std::ios::trunc) << config;
    std::ofstream(paths.stateFile("snapshots.json"), std::ios::trunc) << snapshots;
    // The checks that follow come before any wait: the files are reread inside this call, while
    // the poll's reading can't be in yet. That is why the account still shows the reading from ten
    // minutes ago.
    const QFuture<void> refreshed = app->refreshNow();
    EXPECT_FALSE(app->loadError());
    EXPECT_FALSE(app->snapshotsError());
    ASSERT_EQ(app->config().profiles.size(), 1u);
    EXPECT_EQ(app->snapshots().at(work).fetchedAt, start - 10min);
    ASSERT_TRUE(waitFor(refreshed));
    EXPECT_EQ(claude->polled, 1);
}

TEST_F(AppModelTest, AChangedPollIntervalRestartsARunningLoopAndAnUnchangedOneDoesNot) {
    auto app = model();
    app->start();
    // Waits until the first pass has both been counted and ended, so that a later rise of the
    // count can only come from a restarted loop.
    ASSERT_TRUE(spinUntil([&] { return app->scheduler().refreshCount() == 1 && app->refreshing().empty(); }));
    spinFor(100ms);

    app->reloadConfig();  // still 5 minutes
    spinFor(100ms);
    EXPECT_EQ(app->scheduler().refreshCount(), 1);

    setInterval(10);
    // The interval goes from 300 to 600 seconds while the loop runs, so the loop is restarted, and
    // the count of 2 proves it without waiting for an interval to pass.
    app->reloadConfig();
    EXPECT_EQ(app->scheduler().interval(), 600s);
    EXPECT_TRUE(app->scheduler().isRunning());
    // The restarted loop begins with a pass at once.
    EXPECT_TRUE(spinUntil([&] { return app->scheduler().refreshCount() == 2; }));

    // Stopped, a new interval is only stored.
    app->stop();
    setInterval(15);
    app->reloadConfig();
    EXPECT_EQ(app->scheduler().interval(), 900s);
    EXPECT_FALSE(app->scheduler().isRunning());
}

TEST_F(AppModelTest, AStateChangeRereadsTheStateAndAHomeChangeTheConfiguration) {
    add(Provider::claude, "work");
    auto app = model();
    app->start();
    // The first pass and the announcements of the freshly watched folders settle first.
    ASSERT_TRUE(spinUntil([&] { return app->snapshots().size() == 1 && app->refreshing().empty(); }));
    spinFor(400ms);
    int configs = 0, states = 0;
    QObject::connect(app.get(), &AppModel::configChanged, [&] { ++configs; });
    QObject::connect(app.get(), &AppModel::snapshotsChanged, [&] { ++states; });

    // Both documents change on disk, but only the state folder is announced. The account list must
    // therefore stay at one while the snapshots are reread.
    add(Provider::claude, "play");
    store(measured(work, start, 0.25));
    announce(paths.state());
    ASSERT_TRUE(spinUntil([&] { return states == 1; }));
    // Gives an unwanted configuration reread time to happen; checking at once would pass even if
    // one were on its way.
    spinFor(300ms);
    EXPECT_EQ(configs, 0);
    EXPECT_EQ(app->config().profiles.size(), 1u);
    EXPECT_EQ(app->snapshots(), stored());

    store(measured(play, start, 0.75));
    announce(paths.root());
    ASSERT_TRUE(spinUntil([&] { return configs == 1; }));
    spinFor(300ms);
    // The new reading was stored as well, but a change of the home folder rereads only the
    // configuration, so the count of state changes stays at 1.
    EXPECT_EQ(states, 1);
    EXPECT_EQ(app->config().profiles.size(), 2u);
    app->stop();
}

TEST_F(AppModelTest, UnreadableStateDocumentsKeepWhatIsShown) {
    store(measured(work, start, 0.25));
    // Fills the cache of sign-ins directly, so the model shows one without having run a check.
    DefaultLoginCheck(paths, context(), ports().adapters).cache().update([](DefaultLoginCheck::Logins& logins) {
        logins[Provider::claude] = Identity{"me@example.com", std::string("max"), std::nullopt};
    });
    auto app = model();
    const auto snapshots = app->snapshots();
    const auto logins = app->defaultLogins();
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(logins.size(), 1u);

    std::ofstream(paths.stateFile("snapshots.json"), std::ios::trunc) << "[1,";
    std::ofstream(paths.stateFile("default-logins.json"), std::ios::trunc) << "\"";
    // Moves the clock so the last check can tell that reloadState() brings the model's time up to
    // date even when neither document can be read.
    advance(5s);
    app->reloadState();
    EXPECT_EQ(app->snapshots(), snapshots);
    EXPECT_EQ(app->defaultLogins(), logins);
    EXPECT_EQ(app->now(), now());
}

TEST_F(AppModelTest, EachNewFailedActionSentenceIsRecordedOnce) {
    auto app = model();
    int told = 0;
    QObject::connect(app.get(), &AppModel::actionErrorChanged, [&] { ++told; });
    app->setActionError("Couldn't link the sessions.");
    app->setActionError("Couldn't link the sessions.");
    app->setActionError("Couldn't pin the account.");
    app->setActionError(std::nullopt);
    app->setActionError(std::nullopt);
    ASSERT_TRUE(waitFor(Problems::drained()));
    // Five calls, three changes: the first sentence, the second sentence and the clearing. The
    // repeated sentence and the repeated clearing change nothing.
    EXPECT_EQ(told, 3);
    const auto recorded = problems();
    // Only new sentences are recorded, oldest first; clearing the failure adds no entry.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].area, "app");
    EXPECT_EQ(recorded[0].message, "Couldn't link the sessions.");
    EXPECT_EQ(recorded[1].message, "Couldn't pin the account.");
}

TEST_F(AppModelTest, StartClearsSignInsAbandonedMoreThanADayAgo) {
    // A day is 86,400 seconds, so these two accounts lie one second on either side of the limit:
    // 86,401 is cleared and 86,399 stays.
    add(Provider::claude, "old", ProfileState::pending, start - 86'401s);
    add(Provider::claude, "recent", ProfileState::pending, start - 86'399s);
    auto app = model();
    // Building the model clears nothing; that is left to start().
    ASSERT_EQ(app->config().profiles.size(), 2u);
    app->start();
    ASSERT_TRUE(spinUntil([&] { return app->config().profiles.size() == 1; }));
    EXPECT_EQ(app->config().profiles[0].id, ProfileID("claude-recent"));
    app->stop();
}

TEST_F(AppModelTest, StopAndWaitEndsOnlyOnceTheClearingOfAbandonedSignInsHasEnded) {
    // The abandoned sign-in's tool notes that it runs, then signs out only once the test lets it.
    const fs::path gate = dir / "gate";
    // Truncating the script that SetUp made keeps its permissions, so it can still be run. It
    // notes its arguments first and then waits for the gate file, which lets the test know that
    // signing out has begun but not ended.
    std::ofstream(dir / "bin" / "claude", std::ios::trunc)
        << "#!/bin/sh\necho \"$@\" >> '" << (dir / "ran").string() << "'\nwhile [ ! -e '" << gate.string()
        << "' ]; do sleep 0.02; done\n";
    // Should an assertion end the test early, the tool is not left waiting.
    struct Open {
        fs::path gate;
        ~Open() { std::ofstream(gate).flush(); }
    } open{gate};
    add(Provider::claude, "old", ProfileState::pending, start - 86'401s);
    add(Provider::claude, "recent", ProfileState::pending, start - 86'399s);
    const auto configText = [&] {
        std::ifstream in(paths.config());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto app = model();
    app->start();
    // The file appears once the script has started, so from here on the clearing is known to be
    // under way, and the stop below falls in the middle of it.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(dir / "ran"); }));
    const std::string before = configText();
    ASSERT_NE(before.find("claude-old"), std::string::npos);

    const auto stopped = app->stopAndWait();
    // Spins instead of checking at once, so a stop that didn't wait for the tool would have time
    // to finish, and an early change of the configuration would show.
    spinFor(300ms);
    EXPECT_FALSE(stopped.isFinished());
    EXPECT_EQ(configText(), before);

    std::ofstream(gate).flush();
    ASSERT_TRUE(waitFor(stopped));
    // Ended with the clearing: the abandoned account is gone from the file and the model, and
    // nothing writes the file any more.
    const std::string after = configText();
    EXPECT_EQ(after.find("claude-old"), std::string::npos);
    EXPECT_NE(after.find("claude-recent"), std::string::npos);
    ASSERT_EQ(app->config().profiles.size(), 1u);
    EXPECT_EQ(app->config().profiles[0].id, ProfileID("claude-recent"));
    // A later write could leave the same text, so the time of the last write is compared too.
    const auto written = fs::last_write_time(paths.config());
    spinFor(300ms);
    EXPECT_EQ(fs::last_write_time(paths.config()), written);
    EXPECT_EQ(configText(), after);
}

TEST_F(AppModelTest, StartAndStopTheWatcherTheLoopAndTheSleepObservers) {
    auto app = model();
    app->start();
    EXPECT_NE(app->watcher(), nullptr);
    EXPECT_TRUE(app->scheduler().isRunning());
    EXPECT_TRUE(sleepWake->observed);
    // One watch for the home folder and one for its state folder, the two that announce() is used
    // with elsewhere.
    EXPECT_EQ(watches->watches.size(), 2u);

    // Sleep pauses only the loop. The observation has to stay in place, since waking is what
    // starts the loop again.
    sleepWake->willSleep();
    EXPECT_FALSE(app->scheduler().isRunning());
    sleepWake->didWake();
    EXPECT_TRUE(app->scheduler().isRunning());

    app->stop();
    EXPECT_EQ(app->watcher(), nullptr);
    EXPECT_FALSE(app->scheduler().isRunning());
    EXPECT_FALSE(sleepWake->observed);
    // Stopping must give back the watches themselves, not just drop the watcher; the shared map
    // still shows them after the port is gone.
    EXPECT_TRUE(watches->watches.empty());

    // Started again, as when an uninstall gives the app back.
    app->start();
    EXPECT_TRUE(app->scheduler().isRunning());
    EXPECT_TRUE(sleepWake->observed);
    app->stop();
}

TEST_F(AppModelTest, RevealHandsThePathToTheFileManager) {
    auto app = model();
    // The space and the non-ASCII letter check that the path arrives unchanged, without quoting or
    // escaping.
    app->revealInFinder("/tmp/a b/ü.json");
    EXPECT_EQ(revealed, std::vector<std::string>{"/tmp/a b/ü.json"});
}

// ---- The refresh cycle -------------------------------------------------------------------------

TEST_F(AppModelTest, ARefreshReplacesWhatItPolledKeepsTheRestAndAddsNewAccounts) {
    add(Provider::claude, "work");
    add(Provider::claude, "play");
    add(Provider::codex, "team");
    const auto fresh = measured(play, start, 0.25);
    store(measured(work, start - 1h, 0.1));
    store(fresh);
    auto app = model();
    ASSERT_EQ(app->snapshots().size(), 2u);
    const auto before = app->snapshots();
    int told = 0;
    QObject::connect(app.get(), &AppModel::snapshotsChanged, [&] { ++told; });

    // With a limit of 60 seconds the reading that is an hour old is due, the one taken at `start`
    // has age zero and is kept, and the account without a reading is polled for the first time.
    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::ifOlderThan(60))));
    // Two accounts were polled, but their readings are merged in one step, so listeners see one
    // change.
    EXPECT_EQ(told, 1);
    ASSERT_EQ(app->snapshots().size(), 3u);
    EXPECT_EQ(app->snapshots().at(work).fetchedAt, start);  // polled anew
    EXPECT_EQ(app->snapshots().at(play), before.at(play));  // as stored
    EXPECT_EQ(app->snapshots().at(team).fetchedAt, start);  // first poll
    EXPECT_EQ(app->snapshots(), stored());
}

TEST_F(AppModelTest, ARefreshWithNothingDueStillRechecksSignInsAndAdvancesTime) {
    add(Provider::claude, "work");
    store(measured(work, start, 0.25));
    claude->signedIn = "me@example.com";
    auto app = model();
    const auto before = app->snapshots();
    // The stored reading is now 10 seconds old, below the limit of 60, so no account is due, yet
    // the clock has moved enough to see whether the model follows it.
    advance(10s);

    ASSERT_TRUE(waitFor(app->refresh(PollService::Policy::ifOlderThan(60))));
    EXPECT_EQ(claude->polled.load(), 0);
    EXPECT_EQ(app->snapshots(), before);
    ASSERT_EQ(app->defaultLogins().count(Provider::claude), 1u);
    EXPECT_EQ(app->defaultLogins().at(Provider::claude).email, "me@example.com");
    EXPECT_EQ(app->now(), now());
}

TEST_F(AppModelTest, RefreshingHoldsTheAccountsWhosePollRuns) {
    add(Provider::claude, "work");
    add(Provider::codex, "team");
    claude->usageGate = std::make_shared<Gate>();
    auto app = model();
    std::vector<std::set<ProfileID>> seen;
    QObject::connect(app.get(), &AppModel::refreshingChanged, [&] { seen.push_back(app->refreshing()); });

    const auto pass = app->refresh(PollService::Policy::force());
    // Codex has no gate and ends by itself, so the set shrinks to Claude's account, which remains
    // for as long as its poll is held.
    ASSERT_TRUE(spinUntil([&] { return app->refreshing() == std::set<ProfileID>{work}; }));
    claude->usageGate->open();
    ASSERT_TRUE(waitFor(pass));
    ASSERT_TRUE(spinUntil([&] { return app->refreshing().empty(); }));
    EXPECT_TRUE(seen.back().empty());
    // With two accounts the set can never hold more than two; intermediate sizes depend on how the
    // polls overlap, so only this bound is checked.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& ids) { return ids.size() <= 2; }));
}

TEST_F(AppModelTest, ACancelledRefreshMergesWhatItGotAndChangesNothingElse) {
    struct Case {
        const char* name;
        bool holdIdentity;  // cancelled during the sign-in recheck rather than during the poll
    };
    for (const Case& c : {Case{"while polling", false}, Case{"while rechecking sign-ins", true}}) {
        SCOPED_TRACE(c.name);
        // A new home per case, so nothing merged in the first case is found in the second. It is
        // declared before the model and therefore removed after it. The fixture's helpers follow
        // because `paths` is pointed at it.
        TempDir again;
        paths = ZumbrelPaths(again / "home", RealUser{dir / "user", "/bin/sh", "tester"});
        paths.prepare();
        add(Provider::claude, "work");
        add(Provider::codex, "team");
        // Both tools have someone signed in, so the empty sign-ins checked below show that the
        // cancelled pass published none, not that there were none to find.
        claude->signedIn = "me@example.com";
        codex->signedIn = "team@example.com";
        auto gate = std::make_shared<Gate>();
        claude->usageGate = c.holdIdentity ? nullptr : gate;
        claude->identityGate = c.holdIdentity ? gate : nullptr;
        codex->polled = 0;
        auto app = model();
        const Time shownNow = app->now();
        // Sets the clock apart from the time the model shows; without this the unchanged time
        // checked below would prove nothing.
        advance(1s);

        // Codex's poll ends (its finished event applied) before the stop.
        bool teamStarted = false, teamFinished = false;
        QObject::connect(app.get(), &AppModel::refreshingChanged, [&] {
            // A signal without Codex's account counts as its end only after one that had it;
            // otherwise a signal sent for Claude's account alone could be taken for it.
            if (app->refreshing().count(team)) teamStarted = true;
            else if (teamStarted) teamFinished = true;
        });
        std::stop_source stop;
        const auto pass = app->refresh(PollService::Policy::force(), stop.get_token());
        // Holds the stop back until the gated call is inside the gate and Codex's poll has been
        // applied, which fixes the point of cancelling in both cases.
        ASSERT_TRUE(spinUntil([&] { return gate->entered() && teamFinished; }));
        // Must come before the gate opens, or the held call could return and the pass run to its
        // normal end before it was cancelled.
        stop.request_stop();
        gate->open();
        ASSERT_TRUE(waitFor(pass));
        spinFor(200ms);

        // Codex's poll ended normally and is merged either way.
        EXPECT_EQ(app->snapshots().count(team), 1u);
        EXPECT_TRUE(app->defaultLogins().empty());
        EXPECT_EQ(app->now(), shownNow);
        claude->identityGate = nullptr;
        claude->usageGate = nullptr;
    }
}

TEST_F(AppModelTest, LateEventsOfAPassAreDroppedOnceTheModelIsGone) {
    add(Provider::claude, "work");
    claude->usageGate = std::make_shared<Gate>();
    auto app = model();
    const auto pass = app->refresh(PollService::Policy::force());
    ASSERT_TRUE(spinUntil([&] { return claude->usageGate->entered(); }));
    // Destroys the model while its poll is held, so whatever the pass reports afterwards has no
    // model to go to.
    app.reset();
    claude->usageGate->open();
    // The pass still ends, and its future with it, although nobody is left to take the result. The
    // spinning afterwards lets late events be delivered, which would show if they touched the
    // destroyed model.
    EXPECT_TRUE(waitFor(pass));
    spinFor(200ms);
    EXPECT_EQ(claude->polled.load(), 1);
}

// ---- What the windows derive --------------------------------------------------------------------

// The derived members read the model's own state: paths are shortened by its home folder, Claude's
// settings file lies under the real user's home (not the process's), and seeing the data clears it.
TEST_F(AppModelTest, DerivedValuesUseTheModelsHomeFolderAndRealUser) {
    // Uses the tool's default home rather than a folder below the profiles, so its settings file
    // is looked for in the real user's home.
    const Profile main =
        Profile::make(Provider::claude, "main", "main", ProfileHome::makeDefault(), ProfileState::active, false, start);
    ConfigStore(paths).update([&](ZumbrelConfig& c) {
        c.profiles.push_back(main);
        Project project;
        // Lies under the model's "/home/tester", so it is shown as "~/src/app"; measured against
        // `dir / "user"` it would not be shortened.
        project.path = "/home/tester/src/app";
        c.projects.push_back(project);
    });
    UsageSnapshot keyed = measured(main.id, start, 0.1);
    // This one outcome feeds both the key billing entry and the account's status, and each must
    // carry the name of the variable.
    keyed.outcome = FetchOutcome::apiKey("ANTHROPIC_API_KEY");
    store(keyed);

    auto app = model();
    EXPECT_EQ(app->keyBilling(), (std::vector<KeyBilling>{{Provider::claude, main.id, "ANTHROPIC_API_KEY",
                                                           dir / "user" / ".claude" / "settings.json"}}));
    const auto rows = app->projectRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].displayPath, "~/src/app");
    EXPECT_EQ(app->status(main.id), UsageStatus{UsageStatus::ApiKey{"ANTHROPIC_API_KEY"}});
    EXPECT_TRUE(app->hasUnseenData());
    // Seen up to exactly the reading's own time is enough: only a later reading would count as
    // unseen.
    app->setSeenThrough(keyed.fetchedAt);
    EXPECT_FALSE(app->hasUnseenData());
}

}  // namespace
}  // namespace zumbrel
