#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/InotifyWatchPort.hpp"
#include "app/support/EventLoop.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = WatchPort::Event::Kind;

class InotifyWatchPortTest : public ::testing::Test {
protected:
    testing::TempDir temp;
    InotifyWatchPort port;
    std::vector<WatchPort::Event> events;

    void SetUp() override {
        port.setHandler([this](const WatchPort::Event& event) { events.push_back(event); });
    }
    fs::path folder(const std::string& name) {
        fs::create_directories(temp / name);
        return temp / name;
    }
    int count(Kind kind, int watch) const {
        int found = 0;
        for (const auto& event : events) found += event.kind == kind && event.watch == watch;
        return found;
    }
    // Runs the event loop long enough for the kernel's events to have been read.
    void drain() { testing::spinFor(200ms); }
};

// Only a folder can be watched; two paths of one folder give one watch, held until both let go.
TEST_F(InotifyWatchPortTest, WatchesFoldersAndSharesAWatchBetweenTheirPaths) {
    EXPECT_EQ(port.add(temp / "missing"), std::nullopt);
    testing::writeFile(temp / "file", "x");
    EXPECT_EQ(port.add(temp / "file"), std::nullopt);

    const fs::path state = folder("state");
    fs::create_directory_symlink(state, temp / "link");
    const auto watch = port.add(state);
    ASSERT_TRUE(watch);
    EXPECT_EQ(port.add(temp / "link"), watch);

    port.remove(*watch);
    testing::writeFile(state / "one", "1");
    ASSERT_TRUE(testing::spinUntil([&] { return count(Kind::changed, *watch) > 0; }, 5s));

    port.remove(*watch);
    events.clear();
    testing::writeFile(state / "two", "2");
    drain();
    EXPECT_TRUE(events.empty());
}

// Entries created, deleted, moved in and moved out are changes, and so is a file rewritten in place
// (`cp` over it keeps its inode); what happens inside a subfolder is not.
TEST_F(InotifyWatchPortTest, ReportsEntriesComingAndGoing) {
    const fs::path state = folder("state");
    const fs::path elsewhere = folder("elsewhere");
    testing::writeFile(state / "kept", "old");
    const auto watch = port.add(state);
    ASSERT_TRUE(watch);

    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"created", [&] { testing::writeFile(state / "new", "x"); }},
        {"deleted", [&] { fs::remove(state / "new"); }},
        {"moved in", [&] {
             testing::writeFile(elsewhere / "doc", "x");
             fs::rename(elsewhere / "doc", state / "doc");
         }},
        {"moved out", [&] { fs::rename(state / "doc", elsewhere / "doc"); }},
        {"replaced by rename", [&] {
             testing::writeFile(state / ".kept.tmp", "new");
             fs::rename(state / ".kept.tmp", state / "kept");
         }},
        {"folder created", [&] { fs::create_directory(state / "sub"); }},
        {"rewritten in place", [&] { testing::writeFile(state / "kept", "rewritten in place"); }},
        {"copied over in place", [&] {
             testing::writeFile(elsewhere / "backup", "restored");
             fs::copy_file(elsewhere / "backup", state / "kept", fs::copy_options::overwrite_existing);
         }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        events.clear();
        step();
        ASSERT_TRUE(testing::spinUntil([&] { return !events.empty(); }, 5s));
        drain();
        EXPECT_EQ(count(Kind::changed, *watch), static_cast<int>(events.size()));
    }

    events.clear();
    testing::writeFile(state / "sub" / "deeper", "not an entry of the folder");
    drain();
    EXPECT_TRUE(events.empty());
}

// A folder deleted or moved away ends its watch, reported once; the moved folder is not followed,
// and ending the watch again afterwards is harmless.
TEST_F(InotifyWatchPortTest, AFolderDeletedOrMovedAwayIsGoneOnce) {
    const fs::path home = folder("home");
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        const fs::path state = folder("home/state");
        testing::writeFile(state / "doc", "x");
        const auto watch = port.add(state);
        ASSERT_TRUE(watch);
        events.clear();

        if (moved) {
            fs::rename(state, temp / "moved");
        } else {
            fs::remove_all(state);
        }
        ASSERT_TRUE(testing::spinUntil([&] { return count(Kind::gone, *watch) > 0; }, 5s));
        port.remove(*watch);
        if (moved) {
            // Its watch was ended, not left to follow the folder: watching it anew starts afresh.
            const auto again = port.add(temp / "moved");
            ASSERT_TRUE(again);
            EXPECT_NE(*again, *watch);
            port.remove(*again);
            testing::writeFile(temp / "moved" / "later", "x");
            fs::remove_all(temp / "moved");
        }
        drain();
        EXPECT_EQ(count(Kind::gone, *watch), 1);
        EXPECT_EQ(events.back().kind, Kind::gone);
    }
}

// Events already queued for a watch that has been removed are dropped.
TEST_F(InotifyWatchPortTest, ARemovedWatchIsSilent) {
    const fs::path state = folder("state");
    const auto watch = port.add(state);
    ASSERT_TRUE(watch);
    testing::writeFile(state / "one", "1");
    fs::remove(state / "one");
    port.remove(*watch);  // before the loop has read them
    fs::remove(state);
    drain();
    EXPECT_TRUE(events.empty());
}

// More events than the kernel queues are reported as lost, for no watch in particular.
TEST_F(InotifyWatchPortTest, ReportsLostEvents) {
    int queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 0 || queued > 100'000) GTEST_SKIP() << "the kernel queues " << queued << " events";
    const fs::path state = folder("state");
    const auto watch = port.add(state);
    ASSERT_TRUE(watch);
    const std::string entry = (state / "entry").string();
    for (int step = 0; step <= queued / 2 + 10; ++step) {  // two events each, none read meanwhile
        const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::unlink(entry.c_str());
    }
    ASSERT_TRUE(testing::spinUntil(
        [&] { return !events.empty() && events.back().kind == Kind::overflow; }, 10s));
    EXPECT_EQ(events.back().watch, -1);
    // The watch still works afterwards.
    events.clear();
    testing::writeFile(state / "after", "x");
    ASSERT_TRUE(testing::spinUntil([&] { return count(Kind::changed, *watch) > 0; }, 5s));
}

}  // namespace
}  // namespace zumbrel
