#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/DirectoryWatcher.hpp"
#include "app/model/WatchPort.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;
using Clock = std::chrono::steady_clock;
using Kind = WatchPort::Event::Kind;

// The folders a fake port sees: which paths stand (and on which folder, so that two paths can
// name one folder), the live watches, and the handler the watcher set. Tests keep it after the
// watcher has taken the port.
struct FakeFolders {
    std::map<path, int> standing;  // path → folder
    std::map<int, std::pair<int, int>> watches;  // watch → (folder, holders)
    int nextWatch = 1;
    int adds = 0;
    std::function<void(const WatchPort::Event&)> handler;

    void put(const path& folder, int id) { standing[folder] = id; }
    void take(const path& folder) { standing.erase(folder); }
    void send(Kind kind, int watch = -1) { handler(WatchPort::Event{watch, kind}); }
    std::optional<int> watchOf(const path& folder) const {
        const auto stands = standing.find(folder);
        if (stands == standing.end()) return std::nullopt;
        for (const auto& [watch, entry] : watches)
            if (entry.first == stands->second) return watch;
        return std::nullopt;
    }
};

class FakePort final : public WatchPort {
public:
    explicit FakePort(std::shared_ptr<FakeFolders> folders) : folders_(std::move(folders)) {}

    std::optional<int> add(const path& folder) override {
        ++folders_->adds;
        const auto stands = folders_->standing.find(folder);
        if (stands == folders_->standing.end()) return std::nullopt;
        // One folder, one watch, as the kernel does it.
        for (auto& [watch, entry] : folders_->watches)
            if (entry.first == stands->second) {
                ++entry.second;
                return watch;
            }
        const int watch = folders_->nextWatch++;
        folders_->watches[watch] = {stands->second, 1};
        return watch;
    }
    void remove(int watch) override {
        const auto found = folders_->watches.find(watch);
        if (found != folders_->watches.end() && --found->second.second == 0) folders_->watches.erase(found);
    }
    void setHandler(std::function<void(const Event&)> handler) override {
        folders_->handler = std::move(handler);
    }

private:
    std::shared_ptr<FakeFolders> folders_;
};

struct Call {
    path folder;
    Clock::time_point at;
};

class DirectoryWatcherTest : public ::testing::Test {
protected:
    static constexpr auto debounce = 40ms;
    const path home{"/home/dev/.zumbrel"};
    const path state{"/home/dev/.zumbrel/state"};
    std::shared_ptr<FakeFolders> folders = std::make_shared<FakeFolders>();
    std::vector<Call> calls;

    std::unique_ptr<DirectoryWatcher> makeWatcher(std::vector<path> watched = {}) {
        if (watched.empty()) watched = {home, state};
        return std::make_unique<DirectoryWatcher>(
            std::move(watched), debounce, [this](const path& folder) { calls.push_back({folder, Clock::now()}); },
            std::make_unique<FakePort>(folders));
    }
    int callsFor(const path& folder) const {
        int count = 0;
        for (const Call& call : calls) count += call.folder == folder;
        return count;
    }
    bool settle(std::function<bool()> done) {
        const bool held = testing::spinUntil(std::move(done), 5s);
        testing::spinFor(4 * debounce);  // and nothing more arrives
        return held;
    }
    // Both folders standing, the watcher started and its announcements heard and forgotten.
    std::unique_ptr<DirectoryWatcher> startAnnounced() {
        folders->put(home, 1);
        folders->put(state, 2);
        auto watcher = makeWatcher();
        watcher->start();
        EXPECT_TRUE(settle([&] { return calls.size() == 2; }));
        calls.clear();
        return watcher;
    }
};

TEST_F(DirectoryWatcherTest, ArmingAnnouncesEachExistingFolderOnceAfterTheDebounce) {
    folders->put(home, 1);
    folders->put(state, 2);
    auto watcher = makeWatcher();
    const auto started = Clock::now();
    watcher->start();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(folders->watches.size(), 2u);
    EXPECT_FALSE(watcher->retrying());

    ASSERT_TRUE(settle([&] { return calls.size() >= 2; }));
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_EQ(callsFor(state), 1);
    for (const Call& call : calls) EXPECT_GE(call.at - started, debounce * 9 / 10);
    // The callback gets the path as given, not a normalised one.
    folders->put("/tmp/./x/", 3);
    auto spelled = makeWatcher({"/tmp/./x/"});
    spelled->start();
    ASSERT_TRUE(settle([&] { return calls.size() >= 3; }));
    EXPECT_EQ(calls.back().folder.native(), "/tmp/./x/");
}

// A missing folder is tried every second while it is missing, announced once when it appears,
// and then the timer stops: with every folder armed nothing wakes up.
TEST_F(DirectoryWatcherTest, AMissingFolderIsRetriedUntilItAppears) {
    folders->put(home, 1);
    auto watcher = makeWatcher();
    watcher->start();
    EXPECT_TRUE(watcher->retrying());
    ASSERT_TRUE(settle([&] { return callsFor(home) == 1; }));
    EXPECT_EQ(callsFor(state), 0);

    folders->put(state, 2);
    const auto appeared = Clock::now();
    ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
    EXPECT_LT(calls.back().at - appeared, 1s + debounce + 500ms);
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_TRUE(folders->watchOf(state));
    EXPECT_FALSE(watcher->retrying());
}

// A burst on one folder gives one callback, `debounce` after its last event; the other folder's
// change is told on its own time, not held back by the burst.
TEST_F(DirectoryWatcherTest, ABurstGivesOneCallbackAfterItsLastEventPerFolder) {
    auto watcher = startAnnounced();

    folders->send(Kind::changed, *folders->watchOf(home));
    // 150 ms of events, far longer than the debounce: one burst while the machine keeps up. A
    // stall nearly as long as the debounce between two of them may rightly split it, and nothing
    // else may.
    Clock::time_point last;
    int stalls = 0;
    for (int write = 0; write < 15; ++write) {
        if (write > 0 && Clock::now() - last >= debounce * 9 / 10) ++stalls;
        folders->send(Kind::changed, *folders->watchOf(state));
        last = Clock::now();
        testing::spinFor(10ms);
    }
    ASSERT_TRUE(settle([&] { return callsFor(state) >= 1; }));
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_LE(callsFor(state), 1 + stalls);
    ASSERT_EQ(calls[0].folder, home);
    EXPECT_LT(calls[0].at, last);
    EXPECT_EQ(calls.back().folder, state);
    EXPECT_GE(calls.back().at - last, debounce * 9 / 10);
}

// A folder deleted or moved away loses its watch; whatever stands at its path is watched at once,
// or, when nothing does, from the timer's tick after it appears. Either way it is announced.
TEST_F(DirectoryWatcherTest, AGoneFolderIsArmedAgainAtItsPath) {
    for (const bool backAtOnce : {true, false}) {
        SCOPED_TRACE(backAtOnce ? "a folder stands there again" : "the path is empty");
        calls.clear();
        folders = std::make_shared<FakeFolders>();
        auto watcher = startAnnounced();

        const int old = *folders->watchOf(state);
        if (backAtOnce) {
            folders->put(state, 3);
        } else {
            folders->take(state);
        }
        folders->send(Kind::gone, old);
        EXPECT_FALSE(folders->watches.contains(old));
        EXPECT_EQ(watcher->retrying(), !backAtOnce);
        ASSERT_TRUE(settle([&] { return callsFor(state) == 1; }));
        EXPECT_EQ(calls.size(), 1u);
        if (!backAtOnce) {
            folders->put(state, 3);
            ASSERT_TRUE(settle([&] { return callsFor(state) == 2; }));
            EXPECT_FALSE(watcher->retrying());
        }
        const auto renewed = folders->watchOf(state);
        ASSERT_TRUE(renewed);
        EXPECT_NE(*renewed, old);

        // The old watch means nothing now; the new one is heard.
        const auto before = calls.size();
        folders->send(Kind::changed, old);
        testing::spinFor(3 * debounce);
        EXPECT_EQ(calls.size(), before);
        folders->send(Kind::changed, *renewed);
        ASSERT_TRUE(settle([&] { return calls.size() == before + 1; }));
        EXPECT_EQ(calls.back().folder, state);
    }
}

// Lost events may hide any change, even the end of a watch: every folder is told and re-watched.
TEST_F(DirectoryWatcherTest, LostEventsAnnounceEveryFolderAndRenewTheirWatches) {
    auto watcher = startAnnounced();
    const int homeWatch = *folders->watchOf(home);
    const int stateWatch = *folders->watchOf(state);

    folders->send(Kind::overflow);
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
    EXPECT_EQ(callsFor(home), 1);
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_EQ(folders->watches.size(), 2u);
    EXPECT_NE(folders->watchOf(home), homeWatch);
    EXPECT_NE(folders->watchOf(state), stateWatch);
}

// Two paths of one folder share the kernel's watch: both hear its events, both are re-armed when
// it ends, and the watch lasts until the last of them lets it go.
TEST_F(DirectoryWatcherTest, PathsOfOneFolderShareAWatch) {
    const path alias{"/home/dev/link-to-state"};
    folders->put(state, 2);
    folders->put(alias, 2);
    auto watcher = makeWatcher({state, alias});
    watcher->start();
    ASSERT_EQ(folders->watches.size(), 1u);
    const int shared = folders->watches.begin()->first;
    EXPECT_EQ(folders->watches.at(shared).second, 2);
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
    calls.clear();

    folders->send(Kind::changed, shared);
    ASSERT_TRUE(settle([&] { return calls.size() == 2; }));
    EXPECT_EQ(callsFor(state), 1);
    EXPECT_EQ(callsFor(alias), 1);

    folders->put(state, 4);
    folders->put(alias, 4);
    folders->send(Kind::gone, shared);
    ASSERT_EQ(folders->watches.size(), 1u);
    EXPECT_EQ(folders->watches.begin()->second, std::make_pair(4, 2));

    watcher->stop();
    EXPECT_TRUE(folders->watches.empty());
}

// After stop() nothing is called back: not the callbacks that were waiting, not events that
// arrive late, not the re-arm timer.
TEST_F(DirectoryWatcherTest, StopEndsEverythingAndDropsWaitingCallbacks) {
    folders->put(home, 1);
    auto watcher = makeWatcher();
    watcher->start();
    ASSERT_TRUE(watcher->retrying());
    const int homeWatch = *folders->watchOf(home);
    EXPECT_TRUE(calls.empty());  // the announcement is waiting

    watcher->stop();
    EXPECT_TRUE(folders->watches.empty());
    EXPECT_FALSE(watcher->retrying());
    const int adds = folders->adds;
    folders->put(state, 2);
    folders->send(Kind::changed, homeWatch);
    folders->send(Kind::gone, homeWatch);
    folders->send(Kind::overflow);
    testing::spinFor(1200ms);  // past the re-arm timer's tick
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(folders->adds, adds);

    // Destroying a started watcher ends its watches the same way.
    watcher->start();
    EXPECT_EQ(folders->watches.size(), 2u);
    watcher.reset();
    EXPECT_TRUE(folders->watches.empty());
    testing::spinFor(3 * debounce);
    EXPECT_TRUE(calls.empty());
}

// The owner may stop and drop the watcher from its own callback.
TEST_F(DirectoryWatcherTest, TheCallbackMayDestroyTheWatcher) {
    folders->put(home, 1);
    folders->put(state, 2);
    std::unique_ptr<DirectoryWatcher> watcher;
    int told = 0;
    watcher = std::make_unique<DirectoryWatcher>(
        std::vector<path>{home, state}, debounce,
        [&](const path&) {
            ++told;
            watcher.reset();
        },
        std::make_unique<FakePort>(folders));
    watcher->start();
    ASSERT_TRUE(testing::spinUntil([&] { return told > 0; }, 5s));
    testing::spinFor(3 * debounce);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(folders->watches.empty());
}

}  // namespace
}  // namespace zumbrel
