#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/DirectoryWatcher.hpp"
#include "app/platform/InotifyWatchPort.hpp"
#include "app/support/EventLoop.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The kernel's events, counted as they are handed to the watcher.
class CountingPort final : public WatchPort {
public:
    CountingPort(std::unique_ptr<WatchPort> inner, int& handed) : inner_(std::move(inner)), handed_(handed) {}
    std::optional<int> add(const fs::path& folder) override { return inner_->add(folder); }
    void remove(int watch) override { inner_->remove(watch); }
    void setHandler(std::function<void(const Event&)> handler) override {
        if (!handler) return inner_->setHandler({});
        inner_->setHandler([this, handler = std::move(handler)](const Event& event) {
            ++handed_;
            handler(event);
        });
    }

private:
    std::unique_ptr<WatchPort> inner_;
    int& handed_;
};

// The watcher as the app runs it: the home folder and its state folder, on the kernel's events,
// settling for 0.15 seconds.
class DirectoryWatcherInotifyTest : public ::testing::Test {
protected:
    static constexpr auto debounce = 150ms;
    testing::TempDir temp;
    const fs::path home = temp / "home";
    const fs::path state = home / "state";
    struct Call {
        fs::path folder;
        Clock::time_point at;
    };
    std::vector<Call> calls;
    std::unique_ptr<DirectoryWatcher> watcher;

    // Events the watcher has been handed so far.
    int events = 0;

    void start(std::chrono::milliseconds settling = debounce) {
        watcher = std::make_unique<DirectoryWatcher>(
            std::vector<fs::path>{home, state}, settling,
            [this](const fs::path& folder) { calls.push_back({folder, Clock::now()}); },
            std::make_unique<CountingPort>(std::make_unique<InotifyWatchPort>(), events));
        watcher->start();
    }
    int callsFor(const fs::path& folder) const {
        int count = 0;
        for (const Call& call : calls) count += call.folder == folder;
        return count;
    }
    // Waits for the condition, then a while longer, so that a callback too many would show.
    bool settle(const std::function<bool()>& done) {
        const bool held = testing::spinUntil(done, 5s);
        testing::spinFor(3 * debounce);
        return held;
    }
    // A document stored as the core stores it: a temporary file renamed into place.
    static void store(const fs::path& folder, const std::string& name, const std::string& text) {
        testing::writeFile(folder / ("." + name + ".tmp"), text);
        fs::rename(folder / ("." + name + ".tmp"), folder / name);
    }
    // Asserts that a change in the folder is told, once, for that folder alone.
    void expectWatched(const fs::path& folder) {
        calls.clear();
        store(folder, "probe.json", "{}");
        ASSERT_TRUE(settle([&] { return !calls.empty(); }));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].folder, folder);
    }
};

TEST_F(DirectoryWatcherInotifyTest, StartingAnnouncesEachFolderOnce) {
    fs::create_directories(state);
    const auto started = Clock::now();
    start();
    ASSERT_TRUE(settle([&] { return calls.size() >= 2; }));
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_EQ(callsFor(state), 1);
    for (const Call& call : calls) EXPECT_GE(call.at - started, debounce * 9 / 10);
    EXPECT_FALSE(watcher->retrying());
}

TEST_F(DirectoryWatcherInotifyTest, TenWritesGiveOneCallbackForTheirFolder) {
    fs::create_directories(state);
    start();
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
    calls.clear();

    // Ten writes 10 ms apart are one burst while the machine keeps up; a stall nearly as long as
    // the settling time between two of them may rightly split it, and nothing else may.
    Clock::time_point last;
    int stalls = 0;
    for (int write = 0; write < 10; ++write) {
        if (write > 0 && Clock::now() - last >= debounce * 9 / 10) ++stalls;
        store(state, "snapshots.json", std::to_string(write));
        last = Clock::now();
        testing::spinFor(10ms);
    }
    ASSERT_TRUE(settle([&] { return !calls.empty(); }));
    ASSERT_GE(calls.size(), 1u);
    EXPECT_LE(calls.size(), 1u + stalls);
    EXPECT_EQ(callsFor(state), static_cast<int>(calls.size()));
    EXPECT_GE(calls.back().at - last, debounce * 9 / 10);
}

// A backup copied over its document, as `cp config.json.bak config.json` does (the file keeps its
// inode: no entry comes or goes), is told once, for the document's folder alone.
TEST_F(DirectoryWatcherInotifyTest, AFileCopiedOverInPlaceIsToldForItsFolder) {
    fs::create_directories(state);
    testing::writeFile(home / "config.json", "{ not json");
    testing::writeFile(home / "config.json.bak", "{}");
    testing::writeFile(state / "snapshots.json", "[1,");
    testing::writeFile(state / "snapshots.json.bak", "{}");
    start();
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));

    for (const fs::path& folder : {home, state}) {
        SCOPED_TRACE(folder.filename().string());
        const fs::path document = folder / (folder == home ? "config.json" : "snapshots.json");
        calls.clear();
        const auto copied = Clock::now();
        fs::copy_file(fs::path(document) += ".bak", document, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(settle([&] { return !calls.empty(); }));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].folder, folder);
        EXPECT_LT(calls[0].at - copied, debounce + 1s);
    }
}

// Deleting the state folder is told for it and for the home folder, whose entries changed; a
// state folder made again is watched from the re-arm timer's next tick.
TEST_F(DirectoryWatcherInotifyTest, ADeletedFolderIsWatchedAgainWhenItComesBack) {
    fs::create_directories(state);
    store(state, "snapshots.json", "{}");
    start();
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
    calls.clear();

    fs::remove_all(state);
    ASSERT_TRUE(settle([&] { return calls.size() >= 2; }));
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_TRUE(watcher->retrying());

    calls.clear();
    fs::create_directory(state);
    const auto made = Clock::now();
    ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
    EXPECT_LT(calls.back().at - made, 1s + debounce + 1s);
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_FALSE(watcher->retrying());
    expectWatched(state);
}

// A folder moved away is not followed: what stands at its path, put there at once or later, is
// armed, announced and watched.
TEST_F(DirectoryWatcherInotifyTest, AFolderMovedAwayIsWatchedAtItsPath) {
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "another folder moved in at once" : "a folder made later");
        fs::create_directories(state);
        fs::create_directories(temp / "replacement");
        start();
        ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
        calls.clear();

        fs::rename(state, temp / "moved");
        if (atOnce) fs::rename(temp / "replacement", state);
        ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
        EXPECT_EQ(watcher->retrying(), !atOnce);
        if (!atOnce) {
            calls.clear();
            fs::create_directory(state);
            ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
            EXPECT_FALSE(watcher->retrying());
        }
        calls.clear();
        store(temp / "moved", "snapshots.json", "{}");  // the old folder, elsewhere now
        testing::spinFor(2 * debounce);
        EXPECT_TRUE(calls.empty());
        expectWatched(state);

        watcher.reset();
        fs::remove_all(temp / "moved");
        fs::remove_all(state);
        fs::remove_all(temp / "replacement");
        calls.clear();
    }
}

TEST_F(DirectoryWatcherInotifyTest, AFolderMadeAfterTheStartIsWatchedFromTheNextTick) {
    fs::create_directories(home);
    start();
    ASSERT_TRUE(settle([&] { return callsFor(home) == 1; }));
    EXPECT_EQ(callsFor(state), 0);
    EXPECT_TRUE(watcher->retrying());

    calls.clear();
    fs::create_directory(state);
    ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_FALSE(watcher->retrying());
    expectWatched(state);
}

// After stop() nothing is told: not the announcements and changes waiting to settle, not later
// changes, not a folder coming back. The settling here outlasts the test however slow the
// machine, so that what stop() dropped shows as timers that no longer run rather than as a race
// between the test's steps and the debounce.
TEST_F(DirectoryWatcherInotifyTest, AfterStopNothingIsTold) {
    fs::create_directories(state);
    start(10min);
    store(state, "snapshots.json", "{}");
    ASSERT_TRUE(testing::spinUntil([&] { return events > 0; }));  // the change is read and waits to settle
    ASSERT_TRUE(calls.empty());
    watcher->stop();
    store(state, "snapshots.json", "{}");
    fs::remove_all(state);
    testing::spinFor(100ms);
    fs::create_directory(state);
    testing::spinFor(1200ms);  // past the re-arm timer's tick
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(watcher->retrying());
    for (const QTimer* timer : watcher->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

}  // namespace
}  // namespace zumbrel
