/*
 * Exercises StateStore against a temporary home: where a document and its lock file land, that
 * building or reading a document creates nothing, and how the snapshots map looks on disk. The
 * fixture points the store at a root that doesn't exist yet, so a test can tell a read from a
 * write by whether that folder appeared. The later tests go through the file itself, either
 * checking the text that update wrote or planting text for read to decode.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The time is fixed, so two calls with the same id give equal snapshots, which the round-trip
// checks rely on.
UsageSnapshot snapshotOf(const std::string& id) {
    UsageSnapshot s;
    s.profileID = ProfileID(id);
    s.fetchedAt = Time(std::chrono::sys_days(std::chrono::year{2024} / 5 / 1));
    s.outcome = FetchOutcome::ok();
    return s;
}

class StateStoreTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so it must stay declared after it. The folder itself isn't created here.
    fs::path root = tmp / "home";
    StateStore store{ZumbrelPaths(root, RealUser{tmp / "me", "/bin/sh", "me"})};
};

TEST_F(StateStoreTest, DocumentsLiveInStateWithTheirLocksInLocks) {
    const auto problems = store.document<std::vector<std::string>>("problems", [] { return std::vector<std::string>{}; });
    EXPECT_EQ(problems.url, root / "state" / "problems.json");
    EXPECT_EQ(problems.lockURL, root / "locks" / "state-problems.lock");
    EXPECT_FALSE(problems.beforeReplacing);

    const auto snapshots = store.snapshots();
    EXPECT_EQ(snapshots.url, root / "state" / "snapshots.json");
    EXPECT_EQ(snapshots.lockURL, root / "locks" / "state-snapshots.lock");

    // Making documents touches nothing.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(StateStoreTest, ReadingSnapshotsBeforeAnyPollGivesTheEmptyMapAndCreatesNothing) {
    EXPECT_TRUE(store.snapshots().read().empty());
    EXPECT_FALSE(fs::exists(root));

    // Once the home exists, the check on root can't reveal a write any more, so the two subfolders
    // are checked instead.
    fs::create_directories(root);
    EXPECT_TRUE(store.snapshots().read().empty());
    EXPECT_FALSE(fs::exists(root / "state"));
    EXPECT_FALSE(fs::exists(root / "locks"));
}

TEST_F(StateStoreTest, SnapshotsAreAnObjectKeyedByIdInAscendingOrder) {
    const auto doc = store.snapshots();
    doc.update([](std::map<ProfileID, UsageSnapshot>& all) {
        // Inserted in descending order, so the ascending order found below can't come from the
        // order of insertion.
        for (const char* id : {"codex-a", "claude-b", "claude-a"}) all[ProfileID(id)] = snapshotOf(id);
    });

    const std::string text = readFile(root / "state" / "snapshots.json");
    const Json stored = json::parse(text);
    ASSERT_TRUE(stored.is_object()) << text;
    EXPECT_EQ(stored.size(), 3u);
    // Offsets in the raw text show the order in the file, which a parsed object need not keep.
    const auto a = text.find("\"claude-a\"");
    const auto b = text.find("\"claude-b\"");
    const auto c = text.find("\"codex-a\"");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(stored["claude-b"], json::encode(snapshotOf("claude-b")));

    const auto back = doc.read();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.at(ProfileID("claude-a")), snapshotOf("claude-a"));
}

TEST_F(StateStoreTest, AMemberThatIsNotAWellFormedIdReadsBackAsThatText) {
    Json all = Json::object();
    // The three members hold the same snapshot, so differing keys after the read can come only
    // from the member names.
    for (const char* id : {"x y", "claude-Work", "claude-work"}) all[id] = json::encode(snapshotOf("claude-work"));
    writeFile(root / "state" / "snapshots.json", json::dump(all));

    const auto read = store.snapshots().read();
    std::vector<std::string> keys;
    for (const auto& [id, snapshot] : read) keys.push_back(id.rawValue);
    // Byte order puts the capital W before the small w.
    EXPECT_EQ(keys, (std::vector<std::string>{"claude-Work", "claude-work", "x y"}));
    EXPECT_FALSE(ProfileID("x y").isValid());
}

}  // namespace
}  // namespace zumbrel
