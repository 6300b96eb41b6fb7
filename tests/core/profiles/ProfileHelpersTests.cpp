#include "core/profiles/ProfileHelpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using Helper = ProfileHelpers::Helper;
using testing::FakeProcessTable;
using testing::TempDir;

// Lists a process in the table with its executable path, which may be missing; one that is not
// alive has no fingerprint.
void add(FakeProcessTable& table, std::int32_t pid, std::optional<std::string> executable, bool alive = true) {
    table.listed.push_back(pid);
    if (executable) table.executables[pid] = std::move(*executable);
    if (alive) table.table[pid] = ProcessFingerprint{pid, 100.0 + pid};
}

Helper helper(const std::string& id, std::int32_t pid, const std::string& name) {
    return Helper{ProfileID(id), ProcessFingerprint{pid, 100.0 + pid}, name};
}

class ProfileHelpersTest : public ::testing::Test {
protected:
    ProfileHelpersTest() : root_(fs::canonical(dir_.path())) {
        fs::create_directories(folder() / "bin");
        fs::create_directories(root_ / "profiles" / "claude" / "work-old");
    }

    fs::path folder() const { return root_ / "profiles" / "claude" / "work"; }
    std::string inFolder(const std::string& relative) const { return (folder() / relative).string(); }

    TempDir dir_;
    fs::path root_;
    FakeProcessTable table_;
};

// The executable's file name names the helper; a sibling folder whose name only begins like the
// profile's, a process without an executable path, and one that ended before its fingerprint was
// read are all left out; the result is ordered by process id whatever order the table gave.
TEST_F(ProfileHelpersTest, ListsProcessesRunningFromTheFolderOrderedByProcessID) {
    add(table_, 90, inFolder("bin/mcp-server"));
    add(table_, 12, (root_ / "profiles" / "claude" / "work-old" / "bin" / "tool").string());
    add(table_, 40, std::nullopt);
    add(table_, 7, inFolder("node"));
    add(table_, 55, inFolder("bin/gone"), /*alive=*/false);
    add(table_, 3, "/usr/bin/sleep");

    const auto found = ProfileHelpers::find({{ProfileID("claude-work"), folder().string()}}, table_);

    EXPECT_EQ(found, (std::vector<Helper>{helper("claude-work", 7, "node"), helper("claude-work", 90, "mcp-server")}));
}

// The folder is compared as its real path: given through a link (with or without a trailing "/")
// it still matches the executable's path, which the process table gives with links resolved.
TEST_F(ProfileHelpersTest, FolderGivenThroughALinkMatchesTheRealPath) {
    fs::create_directory_symlink(folder(), root_ / "alias");
    add(table_, 21, inFolder("bin/helper"));

    for (const std::string& given : {(root_ / "alias").string(), (root_ / "alias").string() + "/"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(ProfileHelpers::find({{ProfileID("claude-work"), given}}, table_),
                  (std::vector<Helper>{helper("claude-work", 21, "helper")}));
    }
}

// A process inside two listed folders (one inside the other) is listed once, under the first pair.
TEST_F(ProfileHelpersTest, ProcessMatchingTwoFoldersIsListedOnceUnderTheFirst) {
    add(table_, 30, inFolder("bin/helper"));
    const std::vector<ProfileHelpers::Folder> pairs = {{ProfileID("claude-inner"), (folder() / "bin").string()},
                                                       {ProfileID("claude-work"), folder().string() + "/"}};

    EXPECT_EQ(ProfileHelpers::find(pairs, table_), (std::vector<Helper>{helper("claude-inner", 30, "helper")}));
}

TEST_F(ProfileHelpersTest, NoFoldersReadsNoProcessTable) {
    add(table_, 1, inFolder("bin/helper"));
    EXPECT_TRUE(ProfileHelpers::find({}, table_).empty());
    EXPECT_EQ(table_.listings, 0);
}

// A folder that would take in every process (the root, an empty or relative path, which would
// become the prefix "/") matches nothing; the other pairs still work.
TEST_F(ProfileHelpersTest, FolderThatWouldMatchEveryProcessMatchesNothing) {
    add(table_, 5, "/usr/bin/sleep");
    add(table_, 6, inFolder("bin/helper"));

    for (const std::string folderText : {"/", "//", "", "profiles/claude/work"}) {
        SCOPED_TRACE("folder '" + folderText + "'");
        EXPECT_TRUE(ProfileHelpers::find({{ProfileID("claude-root"), folderText}}, table_).empty());
        EXPECT_EQ(ProfileHelpers::find({{ProfileID("claude-root"), folderText}, {ProfileID("claude-work"), folder().string()}},
                                       table_),
                  (std::vector<Helper>{helper("claude-work", 6, "helper")}));
    }
}

}  // namespace
}  // namespace zumbrel
