/*
 * Checks the small store that keeps how login attempts ended, keyed by a random id, in
 * `login-attempts.json`. `record()` writes a result with its time and drops old entries, `read()`
 * returns a result or throws on a damaged document, and `result()` answers with nothing instead of
 * throwing. Time comes from the fixture's clock, which the tests move by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "core/profiles/LoginAttempts.hpp"
#include "core/store/StoreError.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Result = LoginAttempts::Result;

const Time start = Time(std::chrono::sys_days(std::chrono::year{2025} / 6 / 1)) + 9h;

class LoginAttemptsTest : public ::testing::Test {
protected:
    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
    Time clock = start;
    // The lambda reads `clock` anew at each call, so assigning to that member moves the time for
    // the store as well.
    LoginAttempts attempts{paths, [this] { return clock; }};
    fs::path file = paths.state() / "login-attempts.json";
};

TEST(LoginAttemptsID, FreshIdsHaveTheirFormAndDiffer) {
    std::set<std::string> seen;
    // Sixteen hex digits make 64 bits, so a repeat among 200 random ids is practically ruled out.
    for (int i = 0; i < 200; ++i) {
        const std::string id = LoginAttempts::newID();
        EXPECT_EQ(id.size(), 16u);
        EXPECT_TRUE(LoginAttempts::isValid(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(LoginAttemptsID, OnlySixteenLowerCaseHexDigits) {
    EXPECT_TRUE(LoginAttempts::isValid("0123456789abcdef"));
    // Several of these have exactly 16 characters, so the length alone does not reject them. The
    // explicit 16 in the last one keeps its NUL inside the string; without it the text would end
    // after 15 characters and only test the length again.
    const std::string bad[] = {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg",
                               "0123456789abcde ", "../../../../etc/", std::string("0123456789abcde\0", 16)};
    for (const std::string& text : bad)
        EXPECT_FALSE(LoginAttempts::isValid(text)) << text;
}

TEST_F(LoginAttemptsTest, RecordedResultsAreReadBack) {
    const std::string first = "00112233445566aa";
    const std::string second = "ffeeddccbbaa9988";
    // Without a file there is no result, and asking does not create one.
    EXPECT_EQ(attempts.read(first), std::nullopt);
    EXPECT_FALSE(fs::exists(file));

    attempts.record(first, Result::failed);
    clock += 5s;
    attempts.record(second, Result::ok);
    EXPECT_EQ(attempts.read(first), Result::failed);
    EXPECT_EQ(attempts.result(second), Result::ok);
    EXPECT_EQ(attempts.read("0000000000000000"), std::nullopt);

    // A second result replaces the first, with its time.
    clock += 5s;
    attempts.record(first, Result::ok);
    EXPECT_EQ(attempts.read(first), Result::ok);
    EXPECT_EQ(Json::parse(readFile(file)), Json::parse(R"({
        "00112233445566aa": {"at": "2025-06-01T09:00:10.000Z", "result": "ok"},
        "ffeeddccbbaa9988": {"at": "2025-06-01T09:00:05.000Z", "result": "ok"}
    })"));
}

TEST_F(LoginAttemptsTest, ABadIdChangesNothing) {
    // An entry a day old that a valid record would prune stays.
    writeFile(file, R"({"00112233445566aa": {"at": "2025-05-01T00:00:00.000Z", "result": "failed"}})");
    // A bad id must be turned away before the pruning, not just before the new entry is added.
    const std::string before = readFile(file);
    EXPECT_NO_THROW(attempts.record("ABCDEF0123456789", Result::ok));
    EXPECT_NO_THROW(attempts.record("../state/config", Result::ok));
    EXPECT_EQ(readFile(file), before);
}

TEST_F(LoginAttemptsTest, ResultsADayOldAreDroppedAtTheNextRecord) {
    const std::string young = "1111111111111111";
    const std::string old = "2222222222222222";
    const std::string future = "3333333333333333";
    // Recorded by a clock that ran ahead: an entry dated in the future is kept.
    clock = start + 1h;
    attempts.record(future, Result::ok);
    // At the record in the end this entry is exactly 86,400 seconds old and is dropped, while the
    // one recorded a second later, at 86,399, stays.
    clock = start - 86'400s;
    attempts.record(old, Result::failed);
    clock = start - 86'399s;
    attempts.record(young, Result::ok);

    // Nothing is pruned on reading.
    clock = start;
    EXPECT_EQ(attempts.read(old), Result::failed);

    attempts.record("4444444444444444", Result::ok);
    EXPECT_EQ(attempts.read(old), std::nullopt);
    EXPECT_EQ(attempts.read(young), Result::ok);
    EXPECT_EQ(attempts.read(future), Result::ok);
}

TEST_F(LoginAttemptsTest, AnUnreadableDocumentIsAnErrorOnlyForRead) {
    // One text is no JSON, one lacks the time and one has an unknown result.
    for (const std::string bad : {"not json", R"({"1111111111111111": {"result": "ok"}})",
                                  R"({"1111111111111111": {"result": "maybe", "at": "2025-06-01T09:00:00.000Z"}})"}) {
        writeFile(file, bad);
        EXPECT_THROW((void)attempts.read("1111111111111111"), StoreError) << bad;
        EXPECT_EQ(attempts.result("1111111111111111"), std::nullopt);
        // Recording refuses too, rather than replacing a document it cannot read.
        EXPECT_THROW(attempts.record("1111111111111111", Result::ok), StoreError);
        EXPECT_EQ(readFile(file), bad);
    }
}

}  // namespace
}  // namespace zumbrel
