/*
 * Exercises a key-value store kept as one JSON file per domain, mostly through real files in a
 * temporary folder. Tests alternate between the typed calls and the raw file: they write bytes by
 * hand and read them back through the store, or change a key and inspect the resulting text and
 * neighbouring files. Several instances may point at the same file, so the tests treat the file,
 * not the object, as the shared state. The last test covers only how the file's location is chosen
 * from the environment and the user's home.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/store/Preferences.hpp"
#include "core/platform/RealUser.hpp"
#include "core/support/Json.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class PreferencesTest : public ::testing::Test {
protected:
    // Declared before preferences because members are initialized in order and the next
    // initializer uses this path. The config folder below it does not exist until something is
    // written.
    TempDir dir;
    Preferences preferences{dir / "config", "org.example.test"};
};

TEST_F(PreferencesTest, AChangeIsSeenAtOnceByAnotherInstance) {
    const Preferences other(dir / "config", "org.example.test");
    preferences.set("ShareAnonymousUsage", false);
    EXPECT_EQ(other.boolean("ShareAnonymousUsage"), false);
    other.set("ShareAnonymousUsage", true);
    EXPECT_EQ(preferences.boolean("ShareAnonymousUsage"), true);
    other.remove("ShareAnonymousUsage");
    EXPECT_EQ(preferences.value("ShareAnonymousUsage"), std::nullopt);

    // A change written by something else entirely is seen too: nothing is cached.
    writeFile(preferences.file(), R"({"dismissedUpdateVersion": "1.2"})");
    EXPECT_EQ(preferences.string("dismissedUpdateVersion"), "1.2");
}

TEST_F(PreferencesTest, WritesOneSortedJSONObjectPerDomain) {
    preferences.set("b", "text");
    preferences.set("a", 3);
    EXPECT_EQ(preferences.file(), dir / "config" / "org.example.test.json");
    // The keys were set as b, then a, so this exact text pins the sorting as well as the two-space
    // indent and the final newline.
    EXPECT_EQ(readFile(preferences.file()), "{\n  \"a\": 3,\n  \"b\": \"text\"\n}\n");
    // Another domain in the same folder is another file.
    const Preferences otherDomain(dir / "config", "org.example.other");
    EXPECT_EQ(otherDomain.value("a"), std::nullopt);
}

TEST_F(PreferencesTest, TypedReadsGiveNoneForAnotherType) {
    writeFile(preferences.file(), R"({
        "bool": true, "text": "false", "int": 5, "whole": 5.0, "real": 2.5,
        "date": "2024-05-01T12:34:56.789Z", "null": null, "list": [true]
    })");
    EXPECT_EQ(preferences.boolean("bool"), true);
    EXPECT_EQ(preferences.boolean("text"), std::nullopt);
    EXPECT_EQ(preferences.boolean("int"), std::nullopt);
    EXPECT_EQ(preferences.boolean("list"), std::nullopt);
    EXPECT_EQ(preferences.boolean("null"), std::nullopt);
    // A stored null reads the same as an absent key, even through the untyped call.
    EXPECT_EQ(preferences.value("null"), std::nullopt);

    EXPECT_EQ(preferences.string("text"), "false");
    EXPECT_EQ(preferences.string("bool"), std::nullopt);

    EXPECT_EQ(preferences.integer("int"), 5);
    // A real with no fraction counts as an integer, so 5.0 gives 5 while 2.5 below gives none. In
    // the other direction, number() accepts the integer 5 as 5.0.
    EXPECT_EQ(preferences.integer("whole"), 5);
    EXPECT_EQ(preferences.integer("real"), std::nullopt);
    EXPECT_EQ(preferences.integer("text"), std::nullopt);

    EXPECT_EQ(preferences.number("real"), 2.5);
    EXPECT_EQ(preferences.number("int"), 5.0);
    EXPECT_EQ(preferences.number("bool"), std::nullopt);

    EXPECT_EQ(preferences.date("date"), StoredDate::parse("2024-05-01T12:34:56.789Z"));
    EXPECT_EQ(preferences.date("text"), std::nullopt);
    EXPECT_EQ(preferences.date("int"), std::nullopt);
}

TEST_F(PreferencesTest, DatesAreWrittenAsStoredDates) {
    const Time when = *StoredDate::parse("2025-01-02T03:04:05.678Z");
    preferences.setDate("UsageLastSent", when);
    // Reading the same key as a string exposes the stored text, which keeps the milliseconds.
    EXPECT_EQ(preferences.string("UsageLastSent"), "2025-01-02T03:04:05.678Z");
    EXPECT_EQ(preferences.date("UsageLastSent"), when);
}

TEST_F(PreferencesTest, MissingOrUndecodableFilesReadAsEmpty) {
    EXPECT_EQ(preferences.value("x"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "config"));  // reading creates nothing

    // Broken syntax, valid JSON that is not an object (an array, then a bare string), and an empty
    // file.
    for (const char* bytes : {"{not json", "[1, 2]", "\"text\"", ""}) {
        writeFile(preferences.file(), bytes);
        EXPECT_EQ(preferences.value("x"), std::nullopt) << bytes;
    }
    // Something at the path that is no file at all.
    fs::remove(preferences.file());
    // The regular file has to be removed first, since a directory cannot be created over it.
    fs::create_directories(preferences.file());
    EXPECT_EQ(preferences.boolean("x"), std::nullopt);
}

TEST_F(PreferencesTest, AChangeReplacesAnUndecodableFileKeepingItsBytesAside) {
    writeFile(preferences.file(), "{not json");
    preferences.set("ShareAnonymousUsage", false);
    EXPECT_EQ(preferences.boolean("ShareAnonymousUsage"), false);
    EXPECT_EQ(readFile(fs::path(preferences.file().string() + ".bak")), "{not json");
}

TEST_F(PreferencesTest, AChangeRemovesTemporaryFilesOfDeadWriters) {
    preferences.set("a", 1);
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // A leftover is recognised by its domain's file name between the leading dot and the id, so
    // the other domain's file must survive this change.
    const auto leftover = dir / "config" / (".org.example.test.json." + id + ".tmp");
    const auto other = dir / "config" / (".org.example.other.json." + id + ".tmp");
    writeFile(leftover, "{");
    writeFile(other, "{");
    preferences.set("a", 2);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(PreferencesTest, RemovingAnAbsentKeyWritesNothing) {
    preferences.remove("x");
    EXPECT_FALSE(fs::exists(preferences.file()));
    preferences.set("y", 1);
    // An unchanged timestamp shows that removing an absent key does not rewrite even an existing
    // file.
    const auto written = fs::last_write_time(preferences.file());
    preferences.remove("x");
    EXPECT_EQ(fs::last_write_time(preferences.file()), written);
    EXPECT_FALSE(fs::exists(preferences.file().string() + ".bak"));
}

TEST_F(PreferencesTest, AValueWithoutJSONFormFailsBeforeWriting) {
    // JSON has no number for infinity. Encoding has to fail before the file is touched, so no file
    // appears.
    EXPECT_THROW(preferences.set("x", std::numeric_limits<double>::infinity()), json::EncodeError);
    EXPECT_FALSE(fs::exists(preferences.file()));
}

TEST_F(PreferencesTest, ConcurrentChangesAreAllKept) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. Each
        // thread builds its own instance, so a lock held inside one object would not be enough to
        // pass.
        writers.emplace_back([&, t] {
            const Preferences own(dir / "config", "org.example.test");
            for (int i = 0; i < 10; ++i) own.set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& writer : writers) writer.join();
    const Json all = json::parse(readFile(preferences.file()));
    // 6 threads times 10 distinct keys, k0-0 to k5-9. If two writers read the same old contents,
    // the later write would drop the other's key and leave fewer than 60.
    EXPECT_EQ(all.size(), 60u);
}

TEST(PreferencesForApp, UsesAnAbsoluteXDGConfigHomeElseTheRealHome) {
    TempDir home;
    TempDir config;
    const RealUser user{home.path(), "/bin/sh", "tester"};
    const fs::path file = "com.quillspur.zumbrel/com.quillspur.zumbrel.json";

    EXPECT_EQ(Preferences::forApp({{"XDG_CONFIG_HOME", config.path().string()}}, user).file(),
              config.path() / file);
    // Unset, empty and relative values all fall back to .config in the given user's home.
    EXPECT_EQ(Preferences::forApp({}, user).file(), home.path() / ".config" / file);
    EXPECT_EQ(Preferences::forApp({{"XDG_CONFIG_HOME", ""}}, user).file(), home.path() / ".config" / file);
    EXPECT_EQ(Preferences::forApp({{"XDG_CONFIG_HOME", "relative/config"}}, user).file(),
              home.path() / ".config" / file);

    // Sets the real process variable, because forAppFromProcess takes no environment map.
    testing::EnvVar variable("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(Preferences::forAppFromProcess(user).file(), config.path() / file);
}

}  // namespace
}  // namespace zumbrel
