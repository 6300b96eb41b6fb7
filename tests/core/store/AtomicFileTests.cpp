/*
 * Checks how AtomicFile::write replaces a file: new content reaches the target, the version before
 * it stays in a ".bak" beside it, and a failed write leaves neither a changed target nor a
 * temporary file. Most checks list the folder afterwards, so a stray file of any name shows up.
 * One test watches the folder with inotify instead, because the end state can't tell how the
 * backup got there.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/StoreError.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(AtomicFile, FirstWriteMakesNoBackupLaterWritesKeepThePreviousVersion) {
    TempDir dir;
    const auto target = dir / "state" / "deep" / "doc.json";

    // The parent folders don't exist yet, so the write has to create them.
    AtomicFile::write("one", target);
    EXPECT_EQ(readFile(target), "one");
    EXPECT_EQ(namesIn(target.parent_path()), (std::set<std::string>{"doc.json"}));

    AtomicFile::write("two", target);
    // Two more writes show that the backup moves along: after "three" it holds "two", and "one" is
    // gone.
    AtomicFile::write("three", target);
    EXPECT_EQ(readFile(target), "three");
    EXPECT_EQ(readFile(dir / "state" / "deep" / "doc.json.bak"), "two");
    EXPECT_EQ(namesIn(target.parent_path()), (std::set<std::string>{"doc.json", "doc.json.bak"}));
}

TEST(AtomicFile, OlderBackupIsLeftAloneWhenTheTargetIsNew) {
    TempDir dir;
    writeFile(dir / "doc.json.bak", "old backup");
    // With no target there is no previous version to keep, so an existing backup must not be
    // replaced or removed.
    AtomicFile::write("new", dir / "doc.json");
    EXPECT_EQ(readFile(dir / "doc.json"), "new");
    EXPECT_EQ(readFile(dir / "doc.json.bak"), "old backup");
}

TEST(AtomicFile, FolderAtTheBackupPathStopsTheWriteAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "doc.json";
    writeFile(target, "kept");
    fs::create_directory(dir / "doc.json.bak");
    try {
        AtomicFile::write("lost", target);
        ADD_FAILURE() << "write succeeded";
    } catch (const StoreError& e) {
        // The error names the backup's path, not the target's, since that is what the user has to
        // move.
        EXPECT_EQ(e, StoreError::io((dir / "doc.json.bak").string(), "is a folder; move it to save changes"));
        EXPECT_EQ(std::string(e.what()), (dir / "doc.json.bak").string() + ": is a folder; move it to save changes");
    }
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"doc.json", "doc.json.bak"}));
}

TEST(AtomicFile, FailedBackupCopyRemovesTheTemporaryFile) {
    TempDir dir;
    // Something that exists but cannot be copied: a folder at the target.
    fs::create_directories(dir / "doc.json" / "inner");
    EXPECT_THROW(AtomicFile::write("x", dir / "doc.json"), FileSystemError);
    EXPECT_TRUE(fs::is_directory(dir / "doc.json" / "inner"));
    // Only names with ".tmp" are ruled out here; the folder at the target stays in the listing.
    for (const auto& name : namesIn(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(AtomicFile, BackupOnlyEverAppearsWholeThroughARename) {
    // Watching the folder during a write shows every step taken on the backup's name: it must
    // never be removed, created or written in place, where a write cut short would leave no
    // backup or half of one, only replaced by a rename of a finished file.
    TempDir dir;
    const auto target = dir / "doc.json";
    // The first write makes the target and the second the backup, so the watched third write has
    // to replace a backup that already exists.
    AtomicFile::write("one", target);
    AtomicFile::write("two", target);

    const UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), dir.path().c_str(),
                                  IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO),
              0);
    AtomicFile::write("three", target);

    std::vector<std::uint32_t> onBackup;
    alignas(inotify_event) char buffer[65536];
    // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends
    // instead of waiting for more events.
    for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name) == "doc.json.bak") onBackup.push_back(event->mask);
            // One read can return several events of different sizes: each is a fixed header
            // followed by len bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // Exactly one event with exactly this mask: a backup written in place would add IN_MODIFY or
    // IN_CLOSE_WRITE, and one removed first would add IN_DELETE.
    EXPECT_EQ(onBackup, std::vector<std::uint32_t>{IN_MOVED_TO});
    EXPECT_EQ(readFile(dir / "doc.json.bak"), "two");
    EXPECT_EQ(readFile(target), "three");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"doc.json", "doc.json.bak"}));
}

TEST(AtomicFile, TemporaryFileNameSitsBesideTheTarget) {
    const auto path = AtomicFile::temporaryPath("/h/config.json");
    EXPECT_EQ(path.parent_path(), fs::path("/h"));
    // A leading dot, the target's name, a random version 4 UUID in capitals and ".tmp".
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex(R"(\.config\.json\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\.tmp)")))
        << path;
    // Two calls for one target give different names, so two writers don't share a temporary file.
    EXPECT_NE(path, AtomicFile::temporaryPath("/h/config.json"));
}

}  // namespace
}  // namespace zumbrel
