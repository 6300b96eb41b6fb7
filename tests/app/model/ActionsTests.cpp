/*
 * Runs the app model's actions against a home on disk and checks both what the model then shows
 * and what was stored. A typical test arranges the home, calls an action that returns a future,
 * waits for it with waitFor, and compares the model's configuration with one loaded afresh.
 * Processes, the folder panel, the login item and the watcher are replaced through the model's
 * ports. Many actions run on a serial queue and finish after the call returns, so the order of
 * waiting, releasing and checking matters throughout. The later tests stop the model, uninstall
 * from the home and ask the tools for their versions.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Problems.hpp"
#include "app/model/WatchPort.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/platform/Files.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/SessionHub.hpp"
#include "support/FakeProcesses.hpp"
#include "core/uninstall/SystemCleanupError.hpp"

namespace zumbrel::testing {
namespace {

// Watches nothing, but says it does.
class NoWatchPort final : public WatchPort {
public:
    // Each call hands out a new number, starting at 1, so no two watches share one. The handler is
    // dropped, so no file event reaches the model from here and can't set off work a test didn't
    // ask for.
    std::optional<int> add(const fs::path&) override { return ++next_; }
    void remove(int) override {}
    void setHandler(std::function<void(const Event&)>) override {}

private:
    int next_ = 0;
};

class ActionsTest : public ModelFixture {
protected:
    // Shared by the model, which gets it as its inspector, and by the launch log in launched(). A
    // process a test adds or clears here is therefore seen the same way by both.
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();

    // Replaces whatever inspector the caller set. The ports are taken by value, so the caller's
    // own copy keeps its inspector.
    std::unique_ptr<AppModel> actionsModel(AppModel::Ports ports = {}) {
        ports.inspector = table;
        return model(std::move(ports));
    }

    // Reads the stored configuration rather than the model's, so it also finds accounts added
    // after the model was made. The account must exist and be a Claude one, because the optional
    // is dereferenced unchecked.
    Profile profile(const std::string& slug) const {
        return *ConfigStore(paths).load().profile(ProfileID("claude-" + slug));
    }

    // Writes the profile straight into the configuration, which allows states such as `removing`
    // that no action here would leave behind. The folder follows the tool's command name: slug
    // "later" for Codex lies in profiles/codex/later and gets the ID `codex-later`.
    Profile addWithState(const std::string& slug, ProfileState state, Provider provider = Provider::claude) {
        const fs::path folder = paths.profiles() / std::string(provider::cliName(provider)) / slug;
        fs::create_directories(folder);
        auto made = Profile::make(provider, slug, slug, ProfileHome::makePath(folder.string()), state, false, start);
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(made); });
        return made;
    }

    // The folder is created first because fs::canonical throws on a missing path. Calling it again
    // with the same name gives the same path back.
    fs::path folder(const std::string& name) const {
        const fs::path made = dir / "projects" / name;
        fs::create_directories(made);
        return fs::canonical(made);
    }

    // A session of `slug` started at `at` whose process runs as `pid`.
    void launched(const std::string& slug, std::int32_t pid, Time at) {
        // The same fingerprint goes into the log and into the process table, which is what makes
        // the logged session count as running. Its second number is derived from the pid, 5100 for
        // pid 4100, so two sessions never share a fingerprint. No terminal is registered here: a
        // test that wants one adds the pid to `terminals` itself.
        LaunchRecord record;
        record.profileID = ProfileID("claude-" + slug);
        record.folder = (dir / "user").string();
        record.at = at;
        record.launcher = "terminal";
        record.process = ProcessFingerprint{pid, 1000.0 + pid};
        record.executable = "/usr/bin/claude";
        LaunchLog(paths, table).record(record, [] {}, [] {});
        table->run(record.process);
    }
};

// ---- Configuration actions -----------------------------------------------------------------

TEST_F(ActionsTest, EachConfigurationActionShowsItsOutcomeAndRereadsTheConfiguration) {
    // The project as the user saw it when clicking. The arranging step sets it and the action
    // reads it through the same reference, so a case that uses it must fill it first.
    std::optional<Project::Registration> shown;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::function<QFuture<AppModel::Refusal>(AppModel&)> act;
        std::function<void(const AppModel&)> check;
    };
    const std::vector<Case> cases = {
        {"pin clears an earlier failure", [&] { add("work"); },
         [&](AppModel& m) {
             // An old sentence is planted so that its disappearance after a success can be seen;
             // on a new model the check would pass without any clearing.
             m.setActionError("Earlier failure.");
             return m.pin(profile("work"));
         },
         [&](const AppModel& m) {
             EXPECT_EQ(m.actionError(), std::nullopt);
             EXPECT_EQ(m.config().settings.pinnedProfile, ProfileID("claude-work"));
         }},
        {"pin a hidden account", [&] { add("work", true); }, [&](AppModel& m) { return m.pin(profile("work")); },
         [&](const AppModel& m) {
             // Guards the dereference on the next line. An ASSERT leaves only the function it
             // stands in, here the lambda, so the loop still compares the configurations and goes
             // on to the next case.
             ASSERT_TRUE(m.actionError().has_value());
             EXPECT_NE(m.actionError()->find("is hidden. Unhide it first"), std::string::npos) << *m.actionError();
             EXPECT_EQ(m.config().settings.pinnedProfile, std::nullopt);
         }},
        {"hide the only visible account", [&] { add("work"); },
         [&](AppModel& m) { return m.setHidden(profile("work"), true); },
         [&](const AppModel& m) {
             EXPECT_EQ(m.actionError(), std::nullopt);
             EXPECT_TRUE(m.visibleProfiles().empty());
             EXPECT_TRUE(m.orderedProfiles().empty());
             ASSERT_EQ(m.config().profiles.size(), 1u);  // still listed in the settings
         }},
        {"an automatic fallback is stored as such", [] {},
         [](AppModel& m) { return m.setFallback(Mapping::makeAuto(), Provider::codex); },
         [](const AppModel& m) {
             EXPECT_EQ(m.actionError(), std::nullopt);
             ASSERT_EQ(m.config().settings.fallback.count(Provider::codex), 1u);
             EXPECT_EQ(m.config().settings.fallback.at(Provider::codex), Mapping::makeAuto());
         }},
        {"remove a project that changed elsewhere",
         [&] {
             const std::string path = folder("app").string();
             shown = ProjectRegistry(paths, clock).add(path).added ? ConfigStore(paths).load().projects[0].registration()
                                                                   : Project::Registration{};
             // Removed and added again elsewhere: the same folder, registered later.
             ProjectRegistry(paths, clock).remove(*shown);
             // The later clock is what makes the two registrations differ, since the path is the
             // same. Removing by path alone would take out a project the user never saw in the
             // list; here the action has to refuse, and the new entry has to survive.
             ProjectRegistry(paths, [this] { return start + 1s; }).add(path);
         },
         [&](AppModel& m) { return m.removeProject(*shown); },
         [&](const AppModel& m) {
             EXPECT_EQ(m.actionError(), ProjectError::changedElsewhere(shown->path).what());
             ASSERT_EQ(m.config().projects.size(), 1u);
         }},
        {"map a tool to an account the project's rule refuses",
         [&] {
             add("work");
             add("other");
             const std::string path = folder("app").string();
             ProjectRegistry(paths, clock).add(path);
             // The rule admits just claude-other, so mapping the folder to claude-work contradicts
             // it. The refusal must come before anything is stored, which the check confirms by
             // finding no mapping for the tool.
             ProjectRegistry(paths, clock).setRule(Rule::only({ProfileID("claude-other")}), Provider::claude, path);
             shown = ConfigStore(paths).load().projects[0].registration();
         },
         [&](AppModel& m) {
             return m.setMapping(Mapping::makeProfile(ProfileID("claude-work")), Provider::claude, *shown);
         },
         [&](const AppModel& m) {
             ASSERT_TRUE(m.actionError().has_value());
             EXPECT_NE(m.actionError()->find("claude-work isn't allowed in"), std::string::npos) << *m.actionError();
             ASSERT_EQ(m.config().projects.size(), 1u);
             EXPECT_FALSE(m.config().projects[0].mapping.count(Provider::claude));
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case (once the last case's problems are written); the model is made
        // first, so only a reread shows the arranged home.
        Problems::waitUntilDrained();
        fs::remove_all(paths.root());
        fs::remove_all(dir / "projects");
        paths.prepare();
        auto m = actionsModel();
        c.arrange();
        const auto done = c.act(*m);
        ASSERT_TRUE(waitFor(done));
        c.check(*m);
        // Compared after refusals as well as successes: the model rereads the file either way, so
        // what it shows never rests on what the action meant to do.
        EXPECT_EQ(m->config(), ConfigStore(paths).load());
    }
}

TEST_F(ActionsTest, ActionsClickedInARowApplyInThatOrder) {
    add("work");
    auto m = actionsModel();
    m->pin(profile("work"));
    // The pin's future is dropped and this one alone is awaited. That is enough because actions
    // run one after the other in the order they were called. Run side by side, the pin could land
    // last and the account would stay pinned.
    const auto unpinned = m->unpin();
    ASSERT_TRUE(waitFor(unpinned));
    EXPECT_EQ(ConfigStore(paths).load().settings.pinnedProfile, std::nullopt);
    EXPECT_EQ(m->config().settings.pinnedProfile, std::nullopt);
    EXPECT_EQ(m->actionError(), std::nullopt);
}

// Quitting takes the model away while an action waits for the configuration's lock: the model
// waits for the action, whose change still lands in config.json.
TEST_F(ActionsTest, AModelThatGoesWaitsForTheActionUnderWay) {
    add("work");
    auto m = actionsModel();
    // Held by the test itself, so the pin below can't write the configuration. The zero duration
    // means not waiting for the lock, which nobody else should hold at this point. It sits in a
    // pointer so that the other thread can release it early.
    auto held = std::make_unique<UniqueFd>(FileLock::acquire(paths.lockFile("config"), Duration{0}));
    (void)m->pin(profile("work"));
    std::atomic<bool> released = false;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the lock is released, and the order matters. The action can't finish until
        // the lock is free, so a model that really waited must find the flag set. The other way
        // round, the model could be gone before the flag changed, and the test would fail now and
        // then.
        released = true;
        held.reset();
    });
    m.reset();
    // Read before the join: once the other thread has ended the flag is true in any case and would
    // prove nothing.
    const bool waited = released.load();
    other.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(ConfigStore(paths).load().settings.pinnedProfile, ProfileID("claude-work"));
}

// ---- Removing an account -------------------------------------------------------------------

TEST_F(ActionsTest, RemovingAnAccountWithARunningSessionSaysWhy) {
    add("work");
    auto m = actionsModel();

    // A session in a terminal: the refusal's own sentence.
    launched("work", 4100, start);
    // With a terminal the session can be quit by the user, so the short sentence is enough.
    // Without one it is treated as a leftover, as below.
    table->terminals.insert(4100);
    auto refused = m->remove(profile("work"));
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(refused.result(), "claude-work has a running session; quit it first.");
    EXPECT_TRUE(ConfigStore(paths).load().profile(ProfileID("claude-work")).has_value());
    EXPECT_EQ(m->actionError(), std::nullopt);  // the caller shows it

    // Two sessions whose windows closed: both named, newest first, and how to end them.
    table->table.clear();
    // The record of pid 4100 stays in the launch log, but its process no longer runs, so the next
    // refusal must not name it.
    table->terminals.clear();
    // The start times are a second apart so that "newest first" has one answer: 4102 started last
    // and comes first, both in the list and in the kill command.
    launched("work", 4101, start + 1s);
    launched("work", 4102, start + 2s);
    auto leftovers = m->remove(profile("work"));
    ASSERT_TRUE(waitFor(leftovers));
    EXPECT_EQ(leftovers.result(),
              "claude-work's session (pid 4102, 4101) has no terminal: it was left over from a closed window. End it "
              "(Settings → General → Uninstall shows End Leftovers, or `kill 4102 4101`), then try again.");
    EXPECT_EQ(m->config(), ConfigStore(paths).load());
}

// ---- Adding project folders ----------------------------------------------------------------

TEST_F(ActionsTest, ChosenFoldersAreEachTriedAndEveryFailureIsShown) {
    const fs::path missing = dir / "missing";
    const fs::path gone = dir / "gone";
    struct Case {
        std::string name;
        std::vector<fs::path> chosen;
        std::size_t projects;
        std::optional<std::string> error;
    };
    // The folders are created once, while this table is built. The loop below therefore clears
    // just the home and leaves the projects folder alone, or the later cases would choose folders
    // that no longer exist.
    const std::vector<Case> cases = {
        {"a bad folder first", {missing, folder("a"), folder("b")}, 2, missing.string() + " is not a folder."},
        {"bad folders first and last",
         {missing, folder("a"), gone},
         1,
         missing.string() + " is not a folder.\n" + gone.string() + " is not a folder."},
        {"all good", {folder("a"), folder("b")}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problems::waitUntilDrained();
        fs::remove_all(paths.root());
        paths.prepare();
        bool closed = false;
        AppModel::Ports ports;
        // Captures a local by reference, so `closed` is declared before the model and outlives it.
        ports.closePopover = [&] { closed = true; };
        ports.pickFolders = [&] {
            std::vector<QString> folders;
            for (const auto& chosen : c.chosen) folders.push_back(QString::fromStdString(chosen.string()));
            return QtFuture::makeReadyFuture(folders);
        };
        auto m = actionsModel(ports);
        // Must be gone afterwards, even in the case where nothing fails: the attempt's own outcome
        // replaces the earlier sentence.
        m->setActionError("Earlier failure.");
        const auto done = m->chooseProjectFolders();
        ASSERT_TRUE(waitFor(done));
        EXPECT_TRUE(closed);
        // The failures are joined by a newline in the order chosen, and a bad folder doesn't stop
        // the ones after it: with two bad ones around `a`, one project is added and two sentences
        // are shown.
        EXPECT_EQ(m->actionError(), c.error);
        EXPECT_EQ(m->config().projects.size(), c.projects);
        EXPECT_EQ(m->config(), ConfigStore(paths).load());
    }
}

TEST_F(ActionsTest, CancellingTheFolderPanelChangesNothing) {
    AppModel::Ports ports;
    // An empty list is how the panel reports a cancel. Unlike an attempt that succeeds, it leaves
    // the earlier failure on show, since nothing was tried.
    ports.pickFolders = [] { return QtFuture::makeReadyFuture(std::vector<QString>()); };
    auto m = actionsModel(ports);
    m->setActionError("Earlier failure.");
    const auto done = m->chooseProjectFolders();
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(m->actionError(), "Earlier failure.");
    EXPECT_TRUE(ConfigStore(paths).load().projects.empty());
}

// ---- Stopping for the uninstall ------------------------------------------------------------

TEST_F(ActionsTest, StopAndWaitEndsOnlyOnceEveryWriterHasEndedAndStartResumes) {
    add("work");
    const fs::path gate = dir / "gate";
    auto blocked = std::make_shared<BlockedTool>(gate);
    const AdapterContext context = this->context();
    AppModel::Ports ports;
    // Claude alone gets a tool, one that blocks until the gate file exists. The other providers
    // have no adapter, so the poll count below comes from this one.
    ports.adapters = [blocked](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
        return provider == Provider::claude ? blocked : nullptr;
    };
    ports.watchPort = [] { return std::make_unique<NoWatchPort>(); };
    ports.inspector = table;
    auto m = std::make_unique<AppModel>(paths, context, clock, (dir / "user").string(), ports);
    // Should an assertion end the test early, nothing stays blocked for the next one.
    struct Open {
        fs::path gate;
        // Declared after the model and so destroyed before it. The gate is then open by the time
        // the model's destructor waits for its work; in the other order an early exit could hang
        // there.
        ~Open() { std::ofstream(gate).flush(); }
    } open{gate};

    // The poll loop's first pass blocks in the tool; Refresh Now waits beside it.
    m->start();
    // Waits until the tool has really been entered. Without this, the stop could come before the
    // first poll and would have nothing to wait for.
    ASSERT_TRUE(spinUntil([&] { return blocked->polls.load() >= 1; }));
    const auto refreshed = m->refreshNow();
    const auto joined = m->refreshNow();
    // A configuration action queued behind a job that waits for the gate too.
    const auto busy = runSerialJob([gate] { waitForFile(gate); });
    // Serial jobs run one at a time, so this can't start before the job in front of it sees the
    // gate. It stands for a change the user made just before uninstalling, which has to be written
    // before the stop may end.
    const auto fallback = m->setFallback(Mapping::makeAuto(), Provider::codex);

    const auto stopped = m->stopAndWait();
    // The stop has two stages: the watcher and the poll loop are gone as soon as the call returns,
    // while the future stays open until the work already under way has ended.
    EXPECT_EQ(m->watcher(), nullptr);
    EXPECT_FALSE(m->scheduler().isRunning());
    // Gives a stop that ends too early the time to show it. The event loop keeps running
    // meanwhile, so a premature finish would be delivered.
    spinFor(300ms);
    EXPECT_FALSE(stopped.isFinished());
    EXPECT_FALSE(fallback.isFinished());

    // Creating the file is the signal; its content doesn't matter. It releases the poll and the
    // serial job at once.
    std::ofstream(gate).flush();
    ASSERT_TRUE(waitFor(stopped));
    EXPECT_TRUE(refreshed.isFinished());
    EXPECT_TRUE(joined.isFinished());
    EXPECT_TRUE(fallback.isFinished());
    // The queued action was carried out, not dropped: a stop waits for it instead of cancelling
    // it.
    EXPECT_EQ(ConfigStore(paths).load().settings.fallback.count(Provider::codex), 1u);

    // Nothing writes into the home any more.
    const auto listing = [&] {
        std::vector<std::pair<std::string, fs::file_time_type>> entries;
        for (const auto& entry : fs::recursive_directory_iterator(paths.root()))
            if (entry.is_regular_file()) entries.emplace_back(entry.path().string(), entry.last_write_time());
        // Directory iteration has no defined order, so the entries are sorted before two listings
        // are compared. Write times are part of them, so a file rewritten with the same content
        // would show as well.
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = listing();
    const int polls = blocked->polls.load();
    spinFor(300ms);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(blocked->polls.load(), polls);

    // Started again, the model watches and polls.
    fs::remove(paths.state() / "snapshots.json");
    // With the stored snapshots gone and the state read again, the data no longer pass for fresh,
    // so the resumed poll loop has a reason to ask the tool.
    m->reloadState();
    m->start();
    EXPECT_NE(m->watcher(), nullptr);
    EXPECT_TRUE(m->scheduler().isRunning());
    // The gate is still open, so these polls go through. The count is compared with the one taken
    // while stopped, not with zero.
    EXPECT_TRUE(spinUntil([&] { return blocked->polls.load() > polls; }));
    const auto again = m->stopAndWait();
    ASSERT_TRUE(waitFor(again));
}

TEST_F(ActionsTest, RefreshNowIsJoinedWhileItRunsAndForcedOtherwise) {
    add("work");
    auto m = actionsModel();
    const auto first = m->refreshNow();
    // Called before the event loop has had a chance to run, so the first refresh can't have been
    // completed in between and the second call has to join it.
    const auto second = m->refreshNow();
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(second));
    EXPECT_EQ(tool->polls.load(), 1);  // one refresh for both
    EXPECT_EQ(m->scheduler().refreshCount(), 0);  // beside the scheduler's gate

    // Another, forced although the data are fresh.
    const auto third = m->refreshNow();
    // The first refresh has ended, so there is nothing to join. A second poll shows that asking by
    // hand gets past the freshness of the data.
    ASSERT_TRUE(waitFor(third));
    EXPECT_EQ(tool->polls.load(), 2);
}

// ---- Links made at start -------------------------------------------------------------------

TEST_F(ActionsTest, StartLinksOnlyActiveProfilesAndKeepsAnEarlierFailure) {
    // The first active profile's conversation folder can't be moved into the hub: a file is
    // where the hub's folder should be made.
    addWithState("broken", ProfileState::active);
    fs::create_directories(paths.profiles() / "claude" / "broken" / "projects");
    fs::create_directories(paths.root() / "history");
    // A plain file under the name the hub needs for its folder, so creating that folder fails. The
    // broken profile is stored first, which lets the test show that the loop goes on to `later`
    // after the failure.
    std::ofstream(paths.root() / "history" / "claude") << "not a folder";
    addWithState("pending", ProfileState::pending, Provider::codex);
    addWithState("removing", ProfileState::removing, Provider::codex);
    addWithState("later", ProfileState::active, Provider::codex);
    // Each of the three gets a real sessions folder, so it is the profile's state and not a
    // missing folder that decides which one is linked.
    for (const std::string slug : {"pending", "removing", "later"})
        fs::create_directories(paths.profiles() / "codex" / slug / "sessions");
    auto m = actionsModel();
    // The links are checked right after this pair of calls without waiting, so they have to be
    // made inside start() itself and not by a job it leaves behind.
    m->start();
    m->stop();

    const SessionHub hub(paths);
    const auto config = ConfigStore(paths).load();
    EXPECT_TRUE(hub.isLinked(*config.profile(ProfileID("codex-later"))));
    EXPECT_FALSE(hub.isLinked(*config.profile(ProfileID("codex-pending"))));
    EXPECT_FALSE(hub.isLinked(*config.profile(ProfileID("codex-removing"))));
    EXPECT_FALSE(fs::is_symlink(paths.profiles() / "codex" / "pending" / "sessions"));
    // The later success does not hide the earlier failure.
    ASSERT_TRUE(m->actionError().has_value());
    EXPECT_FALSE(hub.isLinked(*config.profile(ProfileID("claude-broken"))));
}

// ---- What the sheets are given -------------------------------------------------------------

// A login item whose turning off the system refuses.
class RefusingLoginItem final : public LoginItemService {
public:
    LoginItemStatus status() const override { return LoginItemStatus::enabled; }
    void registerItem() override {}
    // This text must not reach the user: the step has to replace it with a sentence of its own,
    // which differs between macOS and the other systems.
    void unregisterItem() override { throw Error("The autostart folder is read-only."); }
    void openLoginItemsSettings() override {}
};

TEST_F(ActionsTest, TheUninstallsLoginItemStepFailsWithItsSentence) {
    for (const auto& [macOS, sentence] : std::vector<std::pair<bool, std::string>>{
             {true, "macOS didn't turn off Open at Login."}, {false, "its autostart entry couldn't be removed"}}) {
        try {
            // The call returns the step as a closure, and the second pair of parentheses runs it.
            // The words are chosen by a flag, so both sentences are tested on whichever system the
            // test runs.
            AppModel::uninstallLoginItem(std::make_shared<RefusingLoginItem>(), SystemWords(macOS))();
            ADD_FAILURE() << "the step succeeded";
        } catch (const SystemCleanupError& error) {
            EXPECT_EQ(std::string(error.what()), sentence);
        }
    }
}

// Open at Login, on until the uninstall turns it off.
class RecordingLoginItem final : public LoginItemService {
public:
    LoginItemStatus status() const override {
        return unregistered > 0 ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
    }
    void registerItem() override {}
    // Counted rather than just noted, so that a test can tell one call from two. The status
    // follows from the count and reads as not registered after the first.
    void unregisterItem() override { ++unregistered; }
    void openLoginItemsSettings() override {}
    int unregistered = 0;
};

// Points the process's XDG folders into the test's folder while it lives, so that an uninstall's
// clean-up works there and never on the user's own settings.
class ScopedXdgFolders {
public:
    explicit ScopedXdgFolders(const fs::path& root) {
        for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_DATA_HOME", "data"}}) {
            // Saved before it is overwritten. A variable that wasn't set is kept apart from one
            // set to nothing, because the destructor has to unset the former and write the latter
            // back.
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qputenv(name, QByteArray::fromStdString((root / folder).string()));
        }
    }
    ~ScopedXdgFolders() {
        for (const auto& [name, value] : saved_) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// The uninstall sheet's closures over a home with an account, the command-line link and Open at
// Login on: nothing blocks, the plan names the link the app made, stopping ends, and the
// run takes out the link, turns Open at Login off and removes the home.
TEST_F(ActionsTest, TheUninstallsClosuresTakeTheAppOutOfItsHome) {
    // Made first and so destroyed last: the model is gone before the variables point at the user's
    // real folders again.
    const ScopedXdgFolders xdg(dir / "xdg");
    add("work");
    const fs::path helper = dir / "build" / "Zumbrel.app" / "Contents" / "Helpers" / "zumbrel";
    fs::create_directories(helper.parent_path());
    std::ofstream(helper) << "#!/bin/sh\n";
    AppModel::Ports ports;
    ports.bundledCLI = helper.string();
    ports.inspector = table;
    auto loginItem = std::make_shared<RecordingLoginItem>();
    ports.loginItemService = loginItem;
    auto m = model(ports);
    const auto installed = m->commandLine().installCLI(false);
    ASSERT_FALSE(installed.error.has_value()) << *installed.error;
    ASSERT_TRUE(fs::is_symlink(m->commandLine().cliLinkLocation()));
    m->start();

    const UninstallDependencies given = m->uninstallDependencies();
    EXPECT_TRUE(given.blocks().empty());
    const UninstallPlan plan = given.plan(false);
    // The link is made through the model before the plan is drawn up. The plan describes what it
    // finds, so a link installed afterwards would not be in it.
    EXPECT_EQ(plan.cliLink, m->commandLine().cliLinkLocation());
    EXPECT_EQ(plan.home, paths.root());
    ASSERT_EQ(plan.accounts.size(), 1u);

    // The run removes the home, so the poll loop and queued writers must have ended first; one
    // still at work could create files there again.
    ASSERT_TRUE(waitFor(given.stop()));
    // The test's machine has no claude to sign the account out with: the first run says so, as
    // the core's own error, and changes nothing.
    auto refused = given.run(plan, false);
    ASSERT_TRUE(waitFor(refused));
    try {
        // Rethrows what the job failed with, which is how an error from another thread reaches
        // this one.
        jobResult(refused);
        ADD_FAILURE() << "the run went ahead without signing out";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Couldn't sign out claude-work"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::exists(paths.root()));

    // The same plan again, now told to go on although the sign-out fails. The failure isn't
    // swallowed: it turns up as the single entry in the report, and the steps after it still run.
    auto ran = given.run(plan, true);
    ASSERT_TRUE(waitFor(ran));
    UninstallReport report;
    try {
        report = jobResult(ran);
    } catch (const std::exception& error) {
        FAIL() << "the run failed: " << error.what();
    }
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed.front().step, UninstallReport::Step::signOut);
    // The link itself is looked up, without following it. Plain fs::exists would follow it and
    // would also call a link with a missing target absent, so a link left behind could go
    // unnoticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m->commandLine().cliLinkLocation())));
    // One call over both runs, so the refused run stopped before this step.
    EXPECT_EQ(loginItem->unregistered, 1);
    EXPECT_FALSE(fs::exists(paths.root()));
    // Removing the link must leave its target alone, and a bundle in a build folder isn't moved to
    // the Trash.
    EXPECT_TRUE(fs::exists(helper));
}

// Stopping for an uninstall that then doesn't remove anything: resuming sets the poll loop going
// again, and ending leftovers with none left ends at once.
TEST_F(ActionsTest, AnUninstallThatStopsShortResumesThePolling) {
    add("work");
    auto m = actionsModel();
    m->start();
    const UninstallDependencies given = m->uninstallDependencies();
    ASSERT_TRUE(waitFor(given.stop()));
    EXPECT_FALSE(m->scheduler().isRunning());
    given.resume();
    // Checked without waiting: resuming sets the poll loop going before it returns.
    EXPECT_TRUE(m->scheduler().isRunning());
    EXPECT_TRUE(waitFor(given.endLeftovers()));
    m->stop();
}

// Only an app installed in an applications folder, and still there, goes to the Trash: never a
// build tree, whether run from there or through a link in ~/Applications.
TEST_F(ActionsTest, TheUninstallMovesTheAppOnlyFromAnApplicationsFolder) {
    // Lies under the home folder that is handed to each model below, so this is what counts as the
    // user's own applications folder.
    const fs::path applications = dir / "user" / "Applications";
    const fs::path installed = applications / "Zumbrel.app";
    const fs::path built = dir / "build" / "Zumbrel.app";
    const auto helperIn = [](const fs::path& bundle) { return bundle / "Contents" / "Helpers" / "zumbrel"; };
    const auto make = [&](const fs::path& bundle) {
        fs::create_directories(helperIn(bundle).parent_path());
        std::ofstream(helperIn(bundle)) << "#!/bin/sh\n";
    };
    struct Case {
        std::string name;
        std::function<void()> arrange;
        fs::path helper;
        std::optional<fs::path> appBundle;
    };
    // The cases build on each other and must stay in this order. The link case replaces the bundle
    // of the first case and points at the one built by the second; the last case then removes that
    // link, not the build folder behind it, and so leaves nothing at the installed path.
    const std::vector<Case> cases = {
        {"under ~/Applications", [&] { make(installed); }, helperIn(installed), installed},
        {"a build folder", [&] { make(built); }, helperIn(built), std::nullopt},
        {"elsewhere", [&] { make(dir / "opt" / "Zumbrel.app"); }, helperIn(dir / "opt" / "Zumbrel.app"), std::nullopt},
        {"a link in ~/Applications into the build folder",
         [&] {
             fs::remove_all(installed);
             fs::create_directory_symlink(built, installed);
         },
         helperIn(installed), std::nullopt},
        {"already in the Trash", [&] { fs::remove(installed); }, helperIn(installed), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const AdapterContext context = this->context();
        AppModel::Ports ports;
        ports.bundledCLI = c.helper.string();
        // A new model per case, because the bundle is judged from the helper's path in its ports.
        // The closures are only asked for here and none is run, so nothing is moved.
        AppModel m(paths, context, clock, (dir / "user").string(), ports);
        EXPECT_EQ(m.uninstallDependencies().appBundle, c.appBundle);
    }
}

TEST_F(ActionsTest, TheSignInSheetIsGivenTheHelpersFullPathWhileTheLinkIsResolving) {
    std::vector<std::string> copied;
    AppModel::Ports ports;
    ports.launching.writePasteboard = [&](const std::string& text) { copied.push_back(text); };
    auto m = actionsModel(ports);
    const ProfileSheetDependencies given = m->sheetDependencies();
    // The bundled helper's full path is used and not the command's bare name, so the command works
    // in a terminal even when no link has been installed.
    EXPECT_EQ(given.executable, m->commandLine().bundledCLIPath());
    EXPECT_TRUE(fs::path(given.executable).is_absolute());
    EXPECT_EQ(given.home, m->launching().commandHome());
    EXPECT_EQ(given.pollInterval, 3s);
    EXPECT_EQ(given.terminalTimeout, 600s);
    EXPECT_EQ(given.autoFinish, 800ms);
    // One call has two effects: the text goes to the pasteboard port unchanged, and the model's
    // toast tells the user what to do with it.
    given.copy("zumbrel login claude-work");
    EXPECT_EQ(copied, std::vector<std::string>{"zumbrel login claude-work"});
    EXPECT_EQ(m->toast().text(), "Login command copied. Paste it in a terminal.");
}

// ---- Tool versions -------------------------------------------------------------------------

TEST_F(ActionsTest, ToolVersionsTakeEachToolsFirstLineAndLeaveOutWhatFails) {
    struct Case {
        std::string name;
        std::string script;  // the tool's answer to --version
        std::optional<std::string> version;
    };
    // The first line that isn't empty counts, with blanks and tabs trimmed from its ends.
    // Emptiness is judged before trimming: three bare newlines give no version, while a line of
    // three spaces is taken and trimmed to an empty one. A failing exit discards the output even
    // if it looks like a version.
    const std::vector<Case> cases = {
        {"several lines", "printf '\\n  claude 2.1.3 (Claude Code)\\t\\nbuilt today\\n'", "claude 2.1.3 (Claude Code)"},
        {"only blank lines", "printf '\\n\\n\\n'", std::nullopt},
        {"three spaces", "printf '   \\n'", ""},
        {"a non-zero exit", "echo 'claude 2.1.3'; exit 3", std::nullopt},
        {"nothing printed", "true", std::nullopt},
    };
    fs::create_directories(dir / "bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary and is closed at the end of the statement. That matters
        // because Linux refuses to execute a file that is still open for writing.
        std::ofstream(dir / "bin" / "claude") << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(dir / "bin" / "claude", fs::perms::owner_all);
        const AdapterContext context = this->context({{Provider::claude, dir / "bin" / "claude"}});
        AppModel m(paths, context, clock, (dir / "user").string());
        const auto versions = m.toolVersions();
        ASSERT_TRUE(waitFor(versions));
        std::map<std::string, std::string> expected;
        // Tests whether there is a version, not whether it has text, so the three-spaces case
        // still expects an entry, with an empty string.
        if (c.version) expected.emplace("claude", *c.version);
        EXPECT_EQ(versions.result(), expected);
    }
}

TEST_F(ActionsTest, ToolVersionsAskEachInstalledToolInTurn) {
    const fs::path log = dir / "order";
    fs::create_directories(dir / "bin");
    std::map<Provider, fs::path> overrides;
    for (const Provider provider : provider::allCases) {
        const std::string name(provider::cliName(provider));
        const fs::path file = dir / "bin" / name;
        // Each script logs its start and its end around a short sleep. If two tools ran at the
        // same time, the second start would land before the first end and the order checked below
        // would differ.
        std::ofstream(file) << "#!/bin/sh\necho start " << name << " >> '" << log.string() << "'\nsleep 0.2\necho end "
                            << name << " >> '" << log.string() << "'\necho '" << name << " 1.0'\n";
        fs::permissions(file, fs::perms::owner_all);
        overrides.emplace(provider, file);
    }
    const AdapterContext context = this->context(overrides);
    AppModel m(paths, context, clock, (dir / "user").string());
    const auto versions = m.toolVersions();
    ASSERT_TRUE(waitFor(versions));
    EXPECT_EQ(versions.result(), (std::map<std::string, std::string>{
                                     {"claude", "claude 1.0"}, {"codex", "codex 1.0"}, {"agy", "agy 1.0"}}));
    std::ifstream in(log);
    const std::string order((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(order, "start claude\nend claude\nstart codex\nend codex\nstart agy\nend agy\n");

    // None installed: nothing to report.
    for (const auto& [provider, file] : overrides) fs::remove(file);
    // The context still names the deleted files, so a tool whose program is missing has to be left
    // out instead of failing the whole answer.
    AppModel bare(paths, context, clock, (dir / "user").string());
    const auto none = bare.toolVersions();
    ASSERT_TRUE(waitFor(none));
    EXPECT_TRUE(none.result().empty());
}

}  // namespace
}  // namespace zumbrel::testing
