/*
 * Exercises the problem log against real folders in a temporary home, from recording a problem to
 * reading the list back. The fixture prepares the home before each test and hands out a new log
 * per call; these logs share one tick counter, so a stored date shows which clock reading produced
 * it. The failure tests put wrong text, a folder or a plain file where the document or its folders
 * belong, then expect an empty list or a lost problem instead of an exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/platform/RealUser.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Redactor.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Problem = ProblemLog::Problem;

// 2024-05-01T12:00:00Z plus whole seconds.
Time t(long long seconds) {
    return Time(sys_days(year{2024} / May / 1) + hours(12) + std::chrono::seconds(seconds));
}

// Collects names but no contents, so comparing two results reveals created or removed entries, not
// edited files.
std::set<std::string> treeOf(const fs::path& dir) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        paths.insert(entry.path().lexically_relative(dir).string());
    return paths;
}

class ProblemLogTest : public ::testing::Test {
protected:
    TempDir tmp;
    // The initializers use earlier members, so `tmp`, `root` and `paths` must stay declared in
    // this order.
    fs::path root = tmp / "home";
    ZumbrelPaths paths{root, RealUser{tmp / "me", "/bin/sh", "me"}};
    // Each reading of the clock is one second after the one before.
    std::shared_ptr<std::atomic<long long>> ticks = std::make_shared<std::atomic<long long>>(0);

    ProblemLog log() const {
        // The clock captures the shared pointer by value, so it can outlive this call.
        // Post-increment makes the first reading t(0), and a later log carries on from the last
        // tick.
        auto counter = ticks;
        return ProblemLog(paths, Redactor({"/home/ann"}, {}, {}), [counter] { return t((*counter)++); });
    }
    fs::path document() const { return root / "state" / "problems.json"; }

    void SetUp() override { paths.prepare(); }
};

TEST_F(ProblemLogTest, KeepsTheNewestFiftyOldestFirstWithMessagesRedacted) {
    const auto problems = log();
    EXPECT_EQ(ProblemLog::limit, 50u);
    // Recording 0 to 50 makes 51 entries, one over the limit. Problem 0 is dropped, so recent[0]
    // is problem 1 with date t(1) and recent[49] is problem 50.
    for (int i = 0; i < 51; ++i)
        problems.record("check", "problem " + std::to_string(i) + " in /home/ann/code, key sk-" "Qw3rTy7uIo0pZx8c");

    const auto recent = problems.recent();
    ASSERT_EQ(recent.size(), 50u);
    for (size_t i = 0; i < recent.size(); ++i) {
        const int n = static_cast<int>(i) + 1;  // the first problem was dropped
        EXPECT_EQ(recent[i], Problem(t(n), "check", "problem " + std::to_string(n) + " in ~/code, key [redacted]"));
    }
}

TEST_F(ProblemLogTest, StoresAnArrayOfProblemsWithStoredDatesAndTheAreaAsGiven) {
    // The same home path is shortened to `~` in a message but must survive unchanged in an area.
    log().record("launch /home/ann", "failed");
    const Json stored = json::parse(readFile(document()));
    const Json expected = Json::array(
        {Json{{"area", "launch /home/ann"}, {"at", "2024-05-01T12:00:00.000Z"}, {"message", "failed"}}});
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(fs::exists(root / "locks" / "state-problems.lock"));

    // Every member is required.
    writeFile(document(), R"([{"at": "2024-05-01T12:00:00.000Z", "area": "check"}])");
    // The entry lacks `message`, and that makes the whole result empty.
    EXPECT_TRUE(log().recent().empty());
}

TEST_F(ProblemLogTest, AMissingHomeGetsNothingWrittenOrCreated) {
    const ZumbrelPaths missing(tmp / "gone" / "home", RealUser{tmp / "me", "/bin/sh", "me"});
    const auto before = treeOf(tmp.path());
    // Staying at zero shows that `record` gives up on a missing home before it asks for the time.
    int clockReadings = 0;
    const ProblemLog problems(missing, Redactor({}, {}, {}), [&] {
        ++clockReadings;
        return t(0);
    });
    problems.record("check", "lost");
    EXPECT_EQ(treeOf(tmp.path()), before);
    EXPECT_EQ(clockReadings, 0);
    EXPECT_TRUE(problems.recent().empty());
}

TEST_F(ProblemLogTest, RecentOfAMissingOrUnreadableDocumentIsEmpty) {
    EXPECT_TRUE(log().recent().empty());
    // The second text is valid JSON but an object, not the expected array.
    for (const std::string& text : {std::string("not json"), std::string(R"({"at": 1})"), std::string("")}) {
        writeFile(document(), text);
        EXPECT_TRUE(log().recent().empty()) << text;
    }
    // The file has to go first, because a folder cannot be created over it.
    fs::remove(document());
    fs::create_directories(document());
    EXPECT_TRUE(log().recent().empty());
}

TEST_F(ProblemLogTest, FailuresOfTheDocumentLoseTheProblemSilently) {
    {  // An unreadable document is left as it is.
        writeFile(document(), "not json");
        EXPECT_NO_THROW(log().record("check", "lost"));
        EXPECT_EQ(readFile(document()), "not json");
    }
    // Clears the bad document, so the check for its absence below speaks for the next `record`
    // alone.
    fs::remove_all(root / "state");
    {  // The lock cannot be taken: its folder cannot be made.
        fs::remove_all(root / "locks");
        writeFile(root / "locks", "in the way");
        EXPECT_NO_THROW(log().record("check", "lost"));
        EXPECT_FALSE(fs::exists(document()));
        fs::remove(root / "locks");
    }
    {  // The document can be neither read nor written: a file stands where the state folder goes.
        writeFile(root / "state", "in the way");
        EXPECT_NO_THROW(log().record("check", "lost"));
        EXPECT_EQ(readFile(root / "state"), "in the way");
        fs::remove(root / "state");
    }
    // Once the way is clear the log works again.
    log().record("check", "kept");
    // The state folder was just removed, so `record` had to make it again. A count of one also
    // shows that the lost problems were not kept for later.
    ASSERT_EQ(log().recent().size(), 1u);
    EXPECT_EQ(log().recent()[0].message, "kept");
}

}  // namespace
}  // namespace zumbrel
