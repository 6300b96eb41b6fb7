#include "core/platform/Trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/platform/Files.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// 2025-03-04 05:06:07.890 UTC.
const auto deletedAt = std::chrono::sys_days(std::chrono::year{2025} / 3 / 4) + 5h + 6min + 7s + 890ms;

// Reads the time zone again when it goes, after the TZ guards declared after it have restored TZ.
struct TimeZoneReset {
    ~TimeZoneReset() { ::tzset(); }
};

class TrashTest : public ::testing::Test {
protected:
    TrashTest() : root_(fs::canonical(dir_.path())), tz_("TZ", "UTC") { ::tzset(); }

    fs::path trash() const { return root_ / "data" / "Trash"; }
    std::string info(const std::string& name) const { return readFile(trash() / "info" / (name + ".trashinfo")); }

    TempDir dir_;
    fs::path root_;
    TimeZoneReset reset_;
    EnvVar tz_;
};

// The entry keeps the item's bytes and records where it was (every byte but letters, digits,
// "-._~" and "/" percent-encoded, so a line break or a "%" in a name can't break the file) and
// when it was trashed, in local time without fractions. The Trash folders are made private.
TEST_F(TrashTest, MovesAFileAndRecordsItsEscapedPathAndDate) {
    const fs::path item = root_ / "my files" / "100% caf\xC3\xA9\nnotes.txt";
    writeFile(item, "keep me");

    const fs::path moved = Trash::move(item, trash(), deletedAt);

    EXPECT_EQ(moved, trash() / "files" / "100% caf\xC3\xA9\nnotes.txt");
    EXPECT_FALSE(fs::exists(fs::symlink_status(item)));
    EXPECT_EQ(readFile(moved), "keep me");
    EXPECT_EQ(info("100% caf\xC3\xA9\nnotes.txt"),
              "[Trash Info]\nPath=" + root_.string() +
                  "/my%20files/100%25%20caf%C3%A9%0Anotes.txt\nDeletionDate=2025-03-04T05:06:07\n");
    for (const fs::path& folder : {trash(), trash() / "files", trash() / "info"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
}

TEST_F(TrashTest, DeletionDateIsLocalTime) {
    const EnvVar tokyo("TZ", "JST-9");  // POSIX form: no time zone database needed
    ::tzset();
    writeFile(root_ / "a", "");
    Trash::move(root_ / "a", trash(), deletedAt);
    EXPECT_NE(info("a").find("\nDeletionDate=2025-03-04T14:06:07\n"), std::string::npos) << info("a");
}

// Names already taken in the Trash (an earlier item, a stray info file without its item, an item
// without its info file) are never replaced: the item gets the next free ".N" name, its info file
// the same name.
TEST_F(TrashTest, TakenNamesGetTheNextFreeSuffixAndNothingIsReplaced) {
    writeFile(root_ / "one" / "work", "first");
    Trash::move(root_ / "one" / "work", trash(), deletedAt);
    writeFile(trash() / "info" / "work.2.trashinfo", "stray");
    writeFile(trash() / "files" / "work.3", "orphan");

    writeFile(root_ / "two" / "work", "second");
    const fs::path moved = Trash::move(root_ / "two" / "work", trash(), deletedAt);

    EXPECT_EQ(moved, trash() / "files" / "work.4");
    EXPECT_EQ(readFile(trash() / "files" / "work"), "first");
    EXPECT_EQ(readFile(trash() / "files" / "work.3"), "orphan");
    EXPECT_EQ(readFile(trash() / "info" / "work.2.trashinfo"), "stray");
    EXPECT_FALSE(fs::exists(trash() / "info" / "work.3.trashinfo"));
    EXPECT_EQ(readFile(moved), "second");
    EXPECT_NE(info("work.4").find("\nPath=" + (root_ / "two" / "work").string() + "\n"), std::string::npos);
    EXPECT_NE(info("work").find("\nPath=" + (root_ / "one" / "work").string() + "\n"), std::string::npos);
}

// A symbolic link goes to the Trash as the link itself: its target, a folder with contents, stays
// where it is. A folder named with a trailing "/" is the folder itself.
TEST_F(TrashTest, SymbolicLinkIsMovedAsItselfAndAFolderWithItsContents) {
    writeFile(root_ / "target" / "inside", "x");
    fs::create_directory_symlink(root_ / "target", root_ / "link");
    writeFile(root_ / "folder" / "sub" / "file", "y");

    const fs::path link = Trash::move(root_ / "link", trash(), deletedAt);
    const fs::path folder = Trash::move(root_.string() + "/folder/", trash(), deletedAt);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), root_ / "target");
    EXPECT_EQ(readFile(root_ / "target" / "inside"), "x");
    EXPECT_EQ(folder, trash() / "files" / "folder");
    EXPECT_EQ(readFile(folder / "sub" / "file"), "y");
    EXPECT_FALSE(fs::exists(root_ / "folder"));
    EXPECT_NE(info("folder").find("\nPath=" + (root_ / "folder").string() + "\n"), std::string::npos);
}

// A missing item fails with the file system's error and leaves no info file behind.
TEST_F(TrashTest, MissingItemFailsAndLeavesNoEntry) {
    writeFile(root_ / "present", "");
    Trash::move(root_ / "present", trash(), deletedAt);

    EXPECT_THROW(Trash::move(root_ / "absent", trash(), deletedAt), FileSystemError);

    EXPECT_FALSE(fs::exists(trash() / "info" / "absent.trashinfo"));
    EXPECT_EQ(std::distance(fs::directory_iterator(trash() / "info"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zumbrel
