/*
 * Checks how a start on a home decides whether to present getting started, with a state document
 * as the record that it already happened. Tests on the fixture call GettingStarted::decide with a
 * configuration read, the document and a time, then compare the returned Decision with the file on
 * disk. That file carries the outcome from one call to the next, so the order of calls matters: a
 * stored record makes later calls answer none. Failures come in through the document's
 * beforeReplacing hook or as an exception in place of the configuration. The last test looks at
 * Decision alone, without files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/onboarding/GettingStarted.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/InChild.hpp"
#include "core/support/Json.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using GettingStarted::Decision;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// 09:26:00.535 on 14 March 2025. The odd milliseconds make every comparison with the record read
// back also check that the stored date keeps them.
const Time claimTime = Time(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14)) + 9h + 26min + 535ms;

// One pending profile is enough here, because the cases differ only in whether the profile list is
// empty.
ZumbrelConfig configWith(bool profiles) {
    ZumbrelConfig config;
    if (profiles)
        config.profiles.push_back(Profile::make(Provider::codex, "work", "work", ProfileHome::makeDefault(),
                                                ProfileState::pending, true, claimTime));
    return config;
}

class GettingStartedTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: paths needs tmp, and both document
    // and file need paths. Moving one up would read a member that isn't built yet.
    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
    GettingStarted::Document document = GettingStarted::document(paths);
    fs::path file = paths.stateFile("getting-started.json");

    // A missing file gives nullopt, which keeps it apart from an empty one. A folder at the path
    // also counts as existing, so this is no use for the case that puts a folder there.
    std::optional<std::string> contents() const {
        if (!fs::exists(file)) return std::nullopt;
        return readFile(file);
    }
};

// The lock lies outside the state folder, under a name that joins folder and document:
// state/getting-started.json goes with locks/state-getting-started.lock. Reading an absent
// document gives no value and doesn't throw.
TEST_F(GettingStartedTest, TheDocumentIsTheStateDocumentGettingStarted) {
    EXPECT_EQ(document.url, tmp / "home" / "state" / "getting-started.json");
    EXPECT_EQ(document.lockURL, tmp / "home" / "locks" / "state-getting-started.lock");
    EXPECT_FALSE(document.beforeReplacing);
    EXPECT_FALSE(document.read().has_value());
}

// Every answer of the claim, with and without profiles: the decision, what it says, and the file
// afterwards.
TEST_F(GettingStartedTest, DecisionsByClaimAndProfiles) {
    // Compared byte for byte, so the two-space indent and the final newline are pinned along with
    // the date.
    const std::string written = "{\n  \"shownAt\": \"" + StoredDate::format(claimTime) + "\"\n}\n";
    // Compact on purpose for the comparison: a rewrite in the indented form would change the bytes
    // even if it kept the date.
    const std::string older = "{\"shownAt\":\"2020-01-01T00:00:00.000Z\"}";
    const std::string unreadable = file.string() + " is unreadable (no shownAt).";
    // Puts the path it is handed into the message, while saveError below is built from the final
    // file. The texts agree only if the hook gets the document's own path, not that of a temporary
    // file.
    const auto saveFails = [](const fs::path& path) { throw StoreError::io(path.string(), "disk full"); };
    const std::string saveError = StoreError::io(file.string(), "disk full").what();
    const auto badConfig = std::make_exception_ptr(StoreError::corrupt("/c/config.json", "bad", false));
    const std::string configError = StoreError::corrupt("/c/config.json", "bad", false).what();

    enum class Before { absent, file, folder };
    struct Case {
        const char* name;
        std::optional<bool> profiles;  // none: the configuration read failed
        Before before;
        std::string existing;
        bool failSave;
        Decision::Kind kind;
        bool presents;
        std::optional<std::string> error;  // exact text; "*" any text
        std::optional<std::string> after;  // none: no file
    };
    // The rows show what takes precedence. An existing file, readable or not, answers none with or
    // without profiles and stays as it was. An unreadable configuration answers none and writes
    // nothing. When the save fails, a home without profiles still presents, as showUnsaved, but
    // one with profiles answers none with the error.
    const std::vector<Case> cases = {
        {"new home", false, Before::absent, "", false, Decision::Kind::show, true, std::nullopt, written},
        {"profiles on first call", true, Before::absent, "", false, Decision::Kind::recordedOnly, false, std::nullopt,
         written},
        {"record of another time", false, Before::file, older, false, Decision::Kind::none, false, std::nullopt,
         older},
        {"record with profiles", true, Before::file, older, false, Decision::Kind::none, false, std::nullopt, older},
        {"null file", false, Before::file, "null", false, Decision::Kind::none, false, unreadable, "null"},
        {"null file with profiles", true, Before::file, "null", false, Decision::Kind::none, false, unreadable,
         "null"},
        {"empty object", false, Before::file, "{}", false, Decision::Kind::none, false, "*", "{}"},
        {"folder in the way", false, Before::folder, "", false, Decision::Kind::none, false,
         StoreError::io(file.string(), "cannot read file").what(), std::nullopt},
        {"config unreadable", std::nullopt, Before::absent, "", false, Decision::Kind::none, false, configError,
         std::nullopt},
        {"save fails, new home", false, Before::absent, "", true, Decision::Kind::showUnsaved, true, saveError,
         std::nullopt},
        {"save fails with profiles", true, Before::absent, "", true, Decision::Kind::none, false, saveError,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name);
        // A record left by the row before would turn the next show into none, so each row starts
        // without a home.
        fs::remove_all(paths.root());
        if (c.before == Before::file) writeFile(file, c.existing);
        // Makes the document's own path a folder, so the read fails with an error instead of
        // finding nothing.
        if (c.before == Before::folder) fs::create_directories(file);
        // The hook is set on a copy; set on the fixture's document, it would make the saves of
        // later rows fail too.
        auto doc = document;
        if (c.failSave) doc.beforeReplacing = saveFails;
        // Tests whether profiles holds a value, not what the value is: false is a readable
        // configuration without profiles, and only nullopt becomes the exception.
        const GettingStarted::ConfigRead read =
            c.profiles ? GettingStarted::ConfigRead(configWith(*c.profiles)) : GettingStarted::ConfigRead(badConfig);

        const Decision decision = GettingStarted::decide(read, doc, claimTime);
        EXPECT_EQ(decision.kind(), c.kind);
        EXPECT_EQ(decision.presents(), c.presents);
        EXPECT_EQ(static_cast<bool>(decision.error()), c.error.has_value());
        if (c.error && *c.error != "*") {
            EXPECT_EQ(decision.errorText(), c.error);
        } else if (c.error) {
            // For "*" the wording is left open, but the message has to name the file.
            EXPECT_NE(decision.errorText()->find(file.string()), std::string::npos);
        }
        if (c.before == Before::folder) {
            EXPECT_TRUE(fs::is_directory(file));
        } else {
            EXPECT_EQ(contents(), c.after);
        }
        // The home was removed at the top of the loop, so even a lock or an empty state folder
        // made on the way would show here.
        if (!c.profiles) {
            EXPECT_FALSE(fs::exists(paths.root()));
        }
    }
}

TEST_F(GettingStartedTest, OnlyTheFirstCallOnAHomeShowsAndLaterProfilesChangeNothing) {
    EXPECT_EQ(GettingStarted::decide(configWith(false), document, claimTime).kind(), Decision::Kind::show);
    EXPECT_EQ(document.read(), GettingStarted::Record{claimTime});
    const std::string stored = readFile(file);

    // An hour later, so a second write would move shownAt from 09:26 to 10:26 and the comparison
    // of the bytes below would catch it.
    const Decision again = GettingStarted::decide(configWith(false), document, claimTime + 1h);
    EXPECT_EQ(again.kind(), Decision::Kind::none);
    EXPECT_FALSE(again.error());
    EXPECT_EQ(readFile(file), stored);

    // A home that had profiles on its first call keeps its record when they are all removed.
    fs::remove_all(paths.root());
    // recordedOnly writes the same record as show without presenting. The next call finds it and
    // answers none, although the profiles are gone by then.
    EXPECT_EQ(GettingStarted::decide(configWith(true), document, claimTime).kind(), Decision::Kind::recordedOnly);
    EXPECT_EQ(GettingStarted::decide(configWith(false), document, claimTime).kind(), Decision::Kind::none);
}

// A failed save leaves no record, so the claim isn't used up: the first call answers showUnsaved,
// the second, with a working document, show. Both of them present.
TEST_F(GettingStartedTest, AFailedWriteIsTriedAgainOnTheNextCall) {
    auto failing = document;
    failing.beforeReplacing = [](const fs::path& path) { throw StoreError::io(path.string(), "disk full"); };
    EXPECT_EQ(GettingStarted::decide(configWith(false), failing, claimTime).kind(), Decision::Kind::showUnsaved);
    EXPECT_EQ(GettingStarted::decide(configWith(false), document, claimTime).kind(), Decision::Kind::show);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(GettingStartedTest, TwoProcessesOnOneFreshHomeShowOnce) {
    // Both start deciding at once: each waits for the other's go-ahead file before it claims.
    const fs::path start = tmp / "start";
    // Gives each child its own callable. The answer comes back as text because the Decision is
    // made in another process.
    const auto decideInChild = [&] {
        return [this, start] {
            while (!fs::exists(start)) std::this_thread::sleep_for(1ms);
            const auto decision = GettingStarted::decide(configWith(false), document, claimTime);
            return std::string(decision.kind() == Decision::Kind::show ? "show" : "other");
        };
    };
    std::optional<std::string> first, second;
    // inChild returns only with the child's answer, so each call needs its own thread. Called here
    // directly, the first would wait for a start file that is written only further down.
    std::thread a([&] { first = testing::inChild(decideInChild()); });
    std::thread b([&] { second = testing::inChild(decideInChild()); });
    // Gives both children time to reach their wait loop. The result doesn't depend on it: a child
    // that comes late finds the file and goes straight on, only with less overlap.
    std::this_thread::sleep_for(50ms);
    writeFile(start, "");
    a.join();
    b.join();
    ASSERT_TRUE(first && second);
    // Each comparison adds 0 or 1, so a sum of 0 means that nobody showed and 2 that both did.
    EXPECT_EQ((*first == "show") + (*second == "show"), 1) << *first << " " << *second;
    EXPECT_EQ(document.read(), GettingStarted::Record{claimTime});
}

TEST(GettingStartedDecision, PresentsAndErrorByCase) {
    const auto error = std::make_exception_ptr(StoreError::lockTimeout("/l"));
    struct Case {
        Decision decision;
        bool presents;
        bool hasError;
    };
    const std::vector<Case> cases = {{Decision::show(), true, false},
                                     {Decision::recordedOnly(), false, false},
                                     {Decision::showUnsaved(error), true, true},
                                     {Decision::none(error), false, true},
                                     {Decision::none(), false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.decision.kind()));
        EXPECT_EQ(c.decision.presents(), c.presents);
        // Exception pointers are equal when they refer to the same exception object, so this
        // checks that the error is passed on as it is. Without an error the null pointer differs
        // from it, which gives the expected false.
        EXPECT_EQ(c.decision.error() == error, c.hasError);
        EXPECT_EQ(c.decision.errorText().has_value(), c.hasError);
    }
}

}  // namespace
}  // namespace zumbrel
