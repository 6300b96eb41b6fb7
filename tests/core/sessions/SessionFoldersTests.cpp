/*
 * Checks two per-session records kept as JSON under a throwaway home: the folder a session started
 * in and the profile last recorded for it. The tests seed transcripts or the JSON document itself,
 * call record or origin, and compare the answer with what stands on disk. A folder lookup asks the
 * document first and the session index second, and writes a single indexed folder back for later
 * calls. Times are passed in by the tests, so order and trimming do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "core/sessions/SessionFolders.hpp"
#include "core/sessions/SessionOrigins.hpp"
#include "core/sessions/SessionTestHome.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {

// GoogleTest finds this overload through the namespace of its argument, so it has to stand in
// zumbrel itself and not in the unnamed namespace below.
void PrintTo(const SessionFolders::Lookup& lookup, std::ostream* out) {
    // The kind's numeric value is the index, so the words must follow the order of the
    // enumerators; a fourth kind without a word here would read past the end.
    static const char* const kinds[] = {"found", "conflicting", "missing"};
    *out << kinds[static_cast<int>(lookup.kind)] << ::testing::PrintToString(lookup.folders);
}

namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::SessionTestHome;
using testing::writeFile;

// Counts from midnight UTC, so the local time zone has no influence. Negative values work too:
// at(-100) is 23:58:20 on the day before.
Time at(int seconds) {
    using namespace std::chrono;
    return Time{sys_days{year{2025} / 1 / 2} + std::chrono::seconds{seconds}};
}

// Both arguments are pasted in unescaped, so a quote or backslash in them would break the JSON
// line.
std::string claudeConversation(const std::string& folder, const std::string& session) {
    return R"({"cwd":")" + folder + R"(","sessionId":")" + session +
           R"(","type":"user","message":{"content":"hi"}})" "\n";
}

// A document of `count` entries "<prefix>N" recorded at at(N + 1), written directly.
void writeEntries(const fs::path& file, const std::string& prefix, int count, const std::string& valueKey,
                  const std::string& value) {
    Json document = Json::object();
    // Entry 0 gets at(1), so a lower number means an older entry; the cap tests rely on this to
    // know which keys go.
    for (int i = 0; i < count; ++i)
        document[prefix + std::to_string(i)] = {{"at", StoredDate::format(at(i + 1))}, {valueKey, value}};
    fs::create_directories(file.parent_path());
    writeFile(file, document.dump());
}

TEST(SessionFolders, FirstFolderStaysAndEachToolHasItsOwnEntry) {
    SessionTestHome home;
    const SessionFolders folders(home.paths());
    folders.record(Provider::codex, "s1", "/Users/me/app", at(0) + std::chrono::milliseconds(678));
    // A second record for the same tool and session changes neither folder nor time, which is why
    // the stored entry still ends in .678Z.
    folders.record(Provider::codex, "s1", "/Users/me/other", at(60));
    folders.record(Provider::claude, "s1", "/Users/me/third", at(5));

    const Json stored = Json::parse(readFile(home.paths().state() / "session-folders.json"));
    EXPECT_EQ(stored, Json::parse(R"({
        "codex:s1": {"at": "2025-01-02T00:00:00.678Z", "folder": "/Users/me/app"},
        "claude:s1": {"at": "2025-01-02T00:00:05.000Z", "folder": "/Users/me/third"}
    })"));
    EXPECT_TRUE(fs::exists(home.paths().locks() / "state-session-folders.lock"));
    EXPECT_EQ(folders.origin(Provider::codex, "s1", at(99)), SessionFolders::Lookup::found("/Users/me/app"));
    EXPECT_EQ(folders.origin(Provider::claude, "s1", at(99)), SessionFolders::Lookup::found("/Users/me/third"));
}

TEST(SessionFolders, CapDropsTheOldestEntriesFirst) {
    SessionTestHome home;
    const SessionFolders folders(home.paths());
    const auto file = home.paths().state() / "session-folders.json";
    // The document starts exactly at the cap, with times at(1) to at(5000). One more entry makes
    // 5001, so claude:old0 at at(1) is the one to go.
    writeEntries(file, "claude:old", 5000, "folder", "/f");

    // A newer entry pushes out exactly the oldest one.
    folders.record(Provider::codex, "new", "/n", at(10000));
    auto records = folders.document().read();
    EXPECT_EQ(records.size(), 5000u);
    EXPECT_FALSE(records.contains("claude:old0"));
    EXPECT_TRUE(records.contains("claude:old1"));
    EXPECT_TRUE(records.contains("codex:new"));

    // An entry older than every other goes at once.
    folders.record(Provider::codex, "ancient", "/a", at(-100));
    // Trimming goes by time, not by order of arrival: at(-100) is older than claude:old1 at at(2),
    // so the entry just added is itself dropped.
    records = folders.document().read();
    EXPECT_EQ(records.size(), 5000u);
    EXPECT_FALSE(records.contains("codex:ancient"));
    EXPECT_TRUE(records.contains("claude:old1"));
}

TEST(SessionFolders, OriginAsksTheIndexAndRecordsASingleFolder) {
    SessionTestHome home;
    const SessionFolders folders(home.paths());
    const auto link = home.dir() / "link";
    fs::create_directory_symlink(home.project(), link);
    const auto conversation = home.hub().root(Provider::claude) / "projects" / "p" / "one.jsonl";
    home.write(conversation, claudeConversation(link.string() + "/", "one"));

    EXPECT_EQ(folders.origin(Provider::claude, "one", at(7)), SessionFolders::Lookup::found(home.project()));
    // The entry holds the canonical folder, not the link with its slash from the transcript, and
    // the time handed to origin.
    EXPECT_EQ(folders.document().read().at("claude:one"), (SessionFolders::Record{home.project(), at(7)}));
    // From now on the document answers, even when the conversation is gone.
    fs::remove(conversation);
    EXPECT_EQ(folders.origin(Provider::claude, "one", at(8)), SessionFolders::Lookup::found(home.project()));

    // Two folders conflict and nothing is recorded; none is missing.
    const auto projects = home.hub().root(Provider::claude) / "projects";
    home.write(projects / "a" / "two.jsonl", claudeConversation("/first", "two"));
    home.write(projects / "b" / "two.jsonl", claudeConversation("/second", "two"));
    const auto conflict = folders.origin(Provider::claude, "two", at(9));
    EXPECT_EQ(conflict.kind, SessionFolders::Lookup::Kind::conflicting);
    // Compared as sets because the file system may list "a" and "b" in either order; the next
    // check ties the real order to the index.
    EXPECT_EQ((std::set<std::string>(conflict.folders.begin(), conflict.folders.end())),
              (std::set<std::string>{"/first", "/second"}));
    EXPECT_EQ(conflict.folders, folders.index().creationFolders(Provider::claude, "two"));
    EXPECT_FALSE(folders.document().read().contains("claude:two"));
    EXPECT_EQ(folders.origin(Provider::codex, "two", at(9)), SessionFolders::Lookup::missing());
}

TEST(SessionFolders, UnsafeSessionIDFindsNothingAndRecordsNothing) {
    SessionTestHome home;
    const SessionFolders folders(home.paths());
    const auto projects = home.hub().root(Provider::claude) / "projects";
    // Writing this file creates the folder p, without which p/../x.jsonl would not resolve and the
    // first id could miss for the wrong reason.
    home.write(projects / "p" / "keep", "");
    home.write(projects / "x.jsonl", claudeConversation("/escaped", "../x"));
    for (const std::string& id : {std::string("../x"), std::string("."), std::string(129, 'a')})
        EXPECT_EQ(folders.origin(Provider::claude, id, at(1)), SessionFolders::Lookup::missing()) << id;
    // A failed lookup leaves no trace, not even an empty document.
    EXPECT_FALSE(fs::exists(home.paths().state() / "session-folders.json"));
}

TEST(SessionFolders, UnreadableDocumentIsThrownButAFailedWriteStillFinds) {
    SessionTestHome home;
    const SessionFolders folders(home.paths());
    const auto file = home.paths().state() / "session-folders.json";
    fs::create_directories(file.parent_path());
    writeFile(file, R"({"claude:x": {"at": "2025-01-02T00:00:00.000Z"}})");  // no "folder"
    // One bad entry spoils the whole document: recording the unrelated session "y" fails as well.
    EXPECT_THROW(folders.origin(Provider::claude, "x", at(1)), StoreError);
    EXPECT_THROW(folders.record(Provider::claude, "y", "/y", at(1)), StoreError);

    // The lock file cannot be made (a folder stands in its place), so the write fails quietly.
    fs::remove(file);
    const auto lock = home.paths().locks() / "state-session-folders.lock";
    // An earlier call may have left a regular file here, and create_directories could not build a
    // folder over it.
    fs::remove(lock);
    fs::create_directories(lock / "blocker");
    home.write(home.hub().root(Provider::claude) / "projects" / "p" / "z.jsonl",
               claudeConversation(home.project(), "z"));
    EXPECT_EQ(folders.origin(Provider::claude, "z", at(1)), SessionFolders::Lookup::found(home.project()));
    EXPECT_FALSE(fs::exists(file));
}

TEST(SessionOrigins, LatestRecordWinsAndCapKeepsTheNewest) {
    SessionTestHome home;
    const SessionOrigins origins(home.paths());
    EXPECT_EQ(origins.origin("s"), std::nullopt);
    origins.record("s", ProfileID("claude-work"), at(1));
    // Here the later record replaces the earlier one, the opposite of the folder document, where
    // the first stays.
    origins.record("s", ProfileID("claude-home"), at(2));
    EXPECT_EQ(origins.origin("s"), ProfileID("claude-home"));
    EXPECT_EQ(Json::parse(readFile(home.paths().state() / "session-origins.json")),
              Json::parse(R"({"s": {"at": "2025-01-02T00:00:02.000Z", "profileID": "claude-home"}})"));

    // A hand-edited document of 2500 entries shrinks to the 2000 newest.
    const auto file = home.paths().state() / "session-origins.json";
    writeEntries(file, "id", 2500, "profileID", "codex-main");
    // The 2500 entries and this one make 2501, so 501 must go: id0 to id500, with times at(1) to
    // at(501).
    origins.record("latest", ProfileID("codex-main"), at(5000));
    const auto stored = origins.document().read();
    EXPECT_EQ(stored.size(), 2000u);
    EXPECT_FALSE(stored.contains("id500"));
    EXPECT_TRUE(stored.contains("id501"));
    EXPECT_TRUE(stored.contains("latest"));
}

TEST(SessionOrigins, UnreadableDocumentGivesNothingButRecordThrows) {
    SessionTestHome home;
    const SessionOrigins origins(home.paths());
    const auto file = home.paths().state() / "session-origins.json";
    fs::create_directories(file.parent_path());
    // Three ways to be unreadable: broken syntax, an entry without its profileID, and a top level
    // that is not an object.
    for (const char* corrupt : {"{not json", R"({"s": {"at": "2025-01-02T00:00:00.000Z"}})", "[]"}) {
        writeFile(file, corrupt);
        // A lookup treats an unreadable document as holding nothing, while the folder lookup
        // throws in the same situation.
        EXPECT_EQ(origins.origin("s"), std::nullopt) << corrupt;
        EXPECT_THROW(origins.record("s", ProfileID("claude-a"), at(1)), StoreError) << corrupt;
    }
}

}  // namespace
}  // namespace zumbrel
