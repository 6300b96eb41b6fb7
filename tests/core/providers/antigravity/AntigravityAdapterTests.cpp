/*
 * Runs AntigravityAdapter against a scripted agy and checks how its output, exit status and delays
 * turn into a UsageSnapshot. A test writes the reply to a file and a script that prints it; the
 * adapter runs the script through FakeTool's context, interprets the text and returns the snapshot
 * that is compared. The script has to be written before the fetch, because its absence is itself a
 * test case. The fixed `now` enters as the context's clock and must come back as fetchedAt. The
 * last test skips the process and passes buckets directly to the conversion into limit windows.
 */
#include <gtest/gtest.h>

#include "core/providers/FakeTool.hpp"
#include "core/providers/antigravity/AntigravityAdapter.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeTool;
using Env = FakeTool::Env;
using Kind = LimitWindow::Kind;

// The parse result is dereferenced unchecked, so pass only texts that StoredDate accepts; texts
// meant to be refused go in as bucket reset times instead.
Time utc(const char* text) {
    return *StoredDate::parse(text);
}

const Time now = utc("2025-05-01T10:00:00Z");

Profile antigravityProfile() {
    return Profile::make(Provider::antigravity, "main", "Main", ProfileHome::makeDefault(), ProfileState::active,
                         false, Time{});
}

// HOME and the two API keys are here to be changed: RunsTheUsageCommandInTheRealHome expects the
// keys gone and HOME pointing at the context's home, while LANG stays as it is.
Env baseEnvironment() {
    return {{"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"HOME", "/somewhere/else"},
            {"GEMINI_API_KEY", "gemini-key"},
            {"GOOGLE_API_KEY", "google-key"}};
}

// The sample mixes in what the parser has to tolerate: an extra field, a fraction written as the
// integer 1, a reset time with an offset, one bucket without a reset time and one whose reset time
// is no date.
const std::string usage = R"({
  "status": "SUCCESS",
  "command": {
    "name": "usage",
    "extra": [1, 2],
    "data": {
      "groups": [
        {"name": "Gemini Pro", "buckets": [
          {"id": "pro-5h", "name": "Pro 5-hour", "window": "5h", "remaining_fraction": 0.25,
           "reset_time": "2025-05-01T12:00:00Z"},
          {"id": "pro-week", "name": "Pro weekly", "window": "weekly", "remaining_fraction": 1,
           "reset_time": "2025-05-05T09:00:00+02:00"}
        ]},
        {"name": "Claude", "buckets": [
          {"id": "claude-5h", "name": "Claude 5-hour", "window": "5h", "remaining_fraction": 0.0},
          {"id": "claude-week", "name": "Claude weekly", "window": "weekly", "remaining_fraction": 0.6,
           "reset_time": "soon"}
        ]}
      ]
    }
  }
})";

// Used is one minus remaining, so 0.25 left becomes 0.75 used. 09:00 at +02:00 is 07:00 UTC, and
// both the missing reset time and "soon" give none. Durations are in seconds: 5 hours are 18,000
// and 7 days are 604,800.
const std::vector<LimitWindow> usageWindows = {
    LimitWindow::make("pro-5h", "Gemini Pro", "5h", 0.75, utc("2025-05-01T12:00:00Z"), 18'000, Kind::shortWindow),
    LimitWindow::make("pro-week", "Gemini Pro", "Weekly", 0.0, utc("2025-05-05T07:00:00Z"), 604'800,
                      Kind::longWindow),
    LimitWindow::make("claude-5h", "Claude", "5h", 1.0, std::nullopt, 18'000, Kind::shortWindow),
    LimitWindow::make("claude-week", "Claude", "Weekly", 0.4, std::nullopt, 604'800, Kind::longWindow),
};

struct Row {
    std::string name;
    std::string body;  // shell text answering the usage command; empty: no tool at the found path
    // Written next to the script as agy.out. The scripts reach it as "$0.out", since $0 is the
    // path they were started by, which spares the JSON from shell quoting.
    std::string stdoutFile;
    FetchOutcome outcome;
    std::optional<std::string> lastError;
    std::vector<LimitWindow> windows = {};
    // Rows that hang lower this to 500ms, far below the 5 seconds their script sleeps, so the
    // limit ends the run and not the script.
    std::chrono::milliseconds timeout = 10s;
};

TEST(AntigravityAdapter, EveryOutcomeOfAFetch) {
    // Each stream carries 3000 characters, 6000 together. The expected 4000 shows that the limit
    // applies to the joined text, output first; a limit for each stream would let all 6000
    // through.
    const std::string longOutput(3000, 'o');
    // One incomplete bucket makes the whole reply unrecognized; no partial list of windows is
    // returned.
    const std::string bucketWithoutWindow =
        R"({"status":"SUCCESS","command":{"name":"usage","data":{"groups":[{"name":"g","buckets":[)"
        R"({"id":"b","name":"B","remaining_fraction":0.5}]}]}}})";
    // Here the fraction is a JSON string, which must be refused and not converted to a number.
    const std::string fractionAsText =
        R"({"status":"SUCCESS","command":{"name":"usage","data":{"groups":[{"name":"g","buckets":[)"
        R"({"id":"b","name":"B","window":"5h","remaining_fraction":"0.5"}]}]}}})";
    // The rows also fix which finding wins. The sign-in text, matched by exact case, beats valid
    // JSON, a failing exit status and a timeout. A timeout in turn beats a complete usage reply
    // that was already printed. A failing exit status alone decides nothing: with a readable
    // reply, the error text in it is reported. An empty error text counts as none, so the status
    // is named instead.
    const std::vector<Row> rows = {
        {"the tool cannot be started", "", "", FetchOutcome::unavailable("Could not run agy /usage"),
         "Could not run agy /usage"},
        {"sign-in needed", "echo 'Authentication required. Run agy to sign in.'; exit 1", "",
         FetchOutcome::loggedOut(), "Not logged in"},
        {"sign-in needed in otherwise valid JSON", "cat \"$0.out\"",
         R"({"status":"ERROR","error":"Authentication required"})", FetchOutcome::loggedOut(), "Not logged in"},
        {"sign-in needed, then hangs", "echo 'Authentication required'; exec sleep 5", "", FetchOutcome::loggedOut(),
         "Not logged in", {}, 500ms},
        {"sign-in text in another letter case is no sign-in", "echo 'authentication required'", "",
         FetchOutcome::unavailable("Unrecognized agy /usage output", "authentication required\n"),
         "Unrecognized agy /usage output"},
        {"hangs", "cat \"$0.out\"; exec sleep 5", usage, FetchOutcome::unavailable("agy /usage timed out"),
         "agy /usage timed out", {}, 500ms},
        {"not JSON", "printf 'panic: nil map'; printf ' (stack)' >&2; exit 2", "",
         FetchOutcome::unavailable("Unrecognized agy /usage output", "panic: nil map (stack)"),
         "Unrecognized agy /usage output"},
        {"long output and error are cut together", "cat \"$0.out\"; cat \"$0.out\" >&2", longOutput,
         FetchOutcome::unavailable("Unrecognized agy /usage output", (longOutput + longOutput).substr(0, 4000)),
         "Unrecognized agy /usage output"},
        {"a bucket without its window", "cat \"$0.out\"", bucketWithoutWindow,
         FetchOutcome::unavailable("Unrecognized agy /usage output", bucketWithoutWindow),
         "Unrecognized agy /usage output"},
        {"a fraction written as text", "cat \"$0.out\"", fractionAsText,
         FetchOutcome::unavailable("Unrecognized agy /usage output", fractionAsText), "Unrecognized agy /usage output"},
        {"usage", "cat \"$0.out\"", usage, FetchOutcome::ok(), std::nullopt, usageWindows},
        {"no groups", "cat \"$0.out\"", R"({"status":"SUCCESS","command":{"name":"usage","data":{"groups":[]}}})",
         FetchOutcome::ok(), std::nullopt},
        {"error reported", "cat \"$0.out\"; exit 1", R"({"status":"ERROR","error":"Quota service unavailable"})",
         FetchOutcome::unavailable("Quota service unavailable"), "Quota service unavailable"},
        {"status without error", "cat \"$0.out\"", R"({"status":"RATE_LIMITED"})",
         FetchOutcome::unavailable("agy /usage reported RATE_LIMITED"), "agy /usage reported RATE_LIMITED"},
        {"success without command", "cat \"$0.out\"", R"({"status":"SUCCESS"})",
         FetchOutcome::unavailable("agy /usage reported SUCCESS"), "agy /usage reported SUCCESS"},
        {"empty error text", "cat \"$0.out\"", R"({"status":"ERROR","error":""})",
         FetchOutcome::unavailable("agy /usage reported ERROR"), "agy /usage reported ERROR"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeTool tool("agy", Provider::antigravity);
        // With an empty body no script is created, so the locator's override names a file that
        // does not exist and the start itself fails.
        if (!row.body.empty()) tool.script(row.body);
        tool.output("bin/agy.out", row.stdoutFile);
        const auto context = tool.context(baseEnvironment(), now, row.timeout);

        // The bound equals the time the hanging scripts sleep, so a fetch that waited for them to
        // finish would fail here. The steady clock keeps changes to the system time out of the
        // measurement.
        const auto started = std::chrono::steady_clock::now();
        const UsageSnapshot snapshot = AntigravityAdapter().fetchUsage(antigravityProfile(), context);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

        EXPECT_EQ(snapshot.outcome, row.outcome);
        EXPECT_EQ(snapshot.lastError, row.lastError);
        EXPECT_EQ(snapshot.windows, row.windows);
        EXPECT_EQ(snapshot.identity, std::nullopt);
        EXPECT_EQ(snapshot.profileID, antigravityProfile().id);
        EXPECT_EQ(snapshot.fetchedAt, now);
        EXPECT_TRUE(snapshot.extras.empty());
        EXPECT_EQ(snapshot.tokens, std::nullopt);
        EXPECT_EQ(snapshot.burnRates, std::nullopt);
        EXPECT_EQ(snapshot.attemptedAt, std::nullopt);
        // One run for each script, failures included: a bad reply or a timeout must not make the
        // adapter ask again.
        EXPECT_EQ(tool.runs(), row.body.empty() ? 0 : 1);
    }
}

TEST(AntigravityAdapter, MissingToolIsUnavailableWithTheLocatorsText) {
    const FakeTool tool("agy", Provider::antigravity);
    // The expected text is taken from the locator's error and not written out, so it follows any
    // rewording there. This differs from a tool that is located but cannot be started, which has a
    // fixed message of its own.
    const std::string text = CLILocatorError::notFound(Provider::antigravity).what();
    const UsageSnapshot snapshot =
        AntigravityAdapter().fetchUsage(antigravityProfile(), tool.contextWithoutTool(baseEnvironment(), now));
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable(text));
    EXPECT_EQ(snapshot.lastError, text);
    EXPECT_TRUE(snapshot.windows.empty());
}

TEST(AntigravityAdapter, RunsTheUsageCommandInTheRealHome) {
    const FakeTool tool("agy", Provider::antigravity);
    tool.script("cat \"$0.out\"");
    tool.output("bin/agy.out", usage);
    const auto context = tool.context(baseEnvironment(), now);

    const AntigravityAdapter adapter;
    EXPECT_EQ(adapter.provider(), Provider::antigravity);
    // Stops the test on a failed fetch, as the recorded run examined below would then say little.
    ASSERT_TRUE(adapter.fetchUsage(antigravityProfile(), context).outcome.isOk());
    // Asked before the runs are counted, so the count of 1 also shows that fetchIdentity starts no
    // tool.
    EXPECT_EQ(adapter.fetchIdentity(antigravityProfile(), context), std::nullopt);
    ASSERT_EQ(tool.runs(), 1);
    // The tool is given 20s for its own timeout, while this context's limit is FakeTool's default
    // of 10 seconds; the two values differ.
    EXPECT_EQ(tool.arguments(1),
              (std::vector<std::string>{"-p", "/usage", "--output-format", "json", "--print-timeout", "20s"}));
    // The whole environment is compared, so a variable that leaks through from the base or from
    // the test process fails the test too.
    EXPECT_EQ(tool.environment(1), (Env{{"PATH", tool.file("bin").string() + ":/usr/bin:/bin"},
                                        {"LANG", "C.UTF-8"},
                                        {"HOME", tool.file("home").string()}}));
    EXPECT_EQ(tool.workingFolder(1), tool.file("cwd").string());
}

TEST(AntigravityAdapter, BucketsToWindows) {
    struct Case {
        std::string name;
        AntigravityWire::Bucket bucket;
        LimitWindow expected;
    };
    // ID and name are the same for all buckets, so a label reading "Flash daily" can only come
    // from the fallback to the bucket's name.
    const auto bucket = [](std::string window, double remaining, std::optional<std::string> reset) {
        return AntigravityWire::Bucket{"b1", "Flash daily", std::move(window), remaining, std::move(reset)};
    };
    // Only the exact texts "5h" and "weekly" bring a label and a duration of their own; anything
    // else, even "5H", takes the bucket's name, no duration and Kind::model. The used fraction is
    // held between 0 and 1: 1.3 remaining would give -0.3 and becomes 0, -0.2 would give 1.2 and
    // becomes 1. Offsets are converted to UTC, so 01:00 at +02:00 on 1 January falls at 23:00 on
    // 31 December.
    const Case cases[] = {
        {"5h", bucket("5h", 0.25, std::nullopt),
         LimitWindow::make("b1", "g", "5h", 0.75, std::nullopt, 18'000, Kind::shortWindow)},
        {"weekly", bucket("weekly", 0.5, std::nullopt),
         LimitWindow::make("b1", "g", "Weekly", 0.5, std::nullopt, 604'800, Kind::longWindow)},
        {"other window", bucket("daily", 0.9, std::nullopt),
         LimitWindow::make("b1", "g", "Flash daily", 0.1, std::nullopt, std::nullopt, Kind::model)},
        {"window texts compare exactly", bucket("5H", 1, std::nullopt),
         LimitWindow::make("b1", "g", "Flash daily", 0, std::nullopt, std::nullopt, Kind::model)},
        {"more than all remaining", bucket("5h", 1.3, std::nullopt),
         LimitWindow::make("b1", "g", "5h", 0, std::nullopt, 18'000, Kind::shortWindow)},
        {"less than none remaining", bucket("5h", -0.2, std::nullopt),
         LimitWindow::make("b1", "g", "5h", 1, std::nullopt, 18'000, Kind::shortWindow)},
        {"reset in UTC", bucket("5h", 1, "2025-05-01T12:00:00Z"),
         LimitWindow::make("b1", "g", "5h", 0, utc("2025-05-01T12:00:00Z"), 18'000, Kind::shortWindow)},
        {"reset with a negative offset", bucket("5h", 1, "2025-05-01T07:30:00-05:00"),
         LimitWindow::make("b1", "g", "5h", 0, utc("2025-05-01T12:30:00Z"), 18'000, Kind::shortWindow)},
        {"reset across midnight", bucket("5h", 1, "2025-01-01T01:00:00+02:00"),
         LimitWindow::make("b1", "g", "5h", 0, utc("2024-12-31T23:00:00Z"), 18'000, Kind::shortWindow)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto windows = AntigravityAdapter::windows({{AntigravityWire::Group{"g", {c.bucket}}}});
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].id, c.expected.id);
        EXPECT_EQ(windows[0].group, c.expected.group);
        EXPECT_EQ(windows[0].label, c.expected.label);
        // 1 - 0.9 is not exactly 0.1 in floating point, hence the tolerance, and hence the
        // comparison field by field instead of by whole windows.
        EXPECT_NEAR(windows[0].usedFraction, c.expected.usedFraction, 1e-12);
        EXPECT_EQ(windows[0].resetsAt, c.expected.resetsAt);
        EXPECT_EQ(windows[0].duration, c.expected.duration);
        EXPECT_EQ(windows[0].kind, c.expected.kind);
    }

    // Reset times that are not internet dates give a window without a reset time.
    for (const std::string reset : {"2025-05-01T12:00:00.500Z", "2025-05-01 12:00:00Z", "2025-05-01T12:00:00",
                                    "2025-02-30T12:00:00Z", "2025-05-01T24:00:00Z", "2025-05-01T12:00:00+0200",
                                    "2025-05-01T12:00:00+24:00", "2025-05-01T12:00:00z", "+99999-05-01T12:00:00Z",
                                    "tomorrow", ""}) {
        SCOPED_TRACE(reset);
        // The bucket is otherwise valid, so one window must still come out and only its reset time
        // is lost. Several texts are near misses: fractional seconds, a space for the T, no
        // offset, 30 February, hour 24, an offset without its colon and a lower-case z are all
        // refused.
        const auto windows = AntigravityAdapter::windows({{AntigravityWire::Group{"g", {bucket("5h", 1, reset)}}}});
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].resetsAt, std::nullopt);
    }

    // A group without buckets adds nothing; groups keep their order.
    const auto windows = AntigravityAdapter::windows(
        {{AntigravityWire::Group{"empty", {}}, AntigravityWire::Group{"a", {bucket("5h", 1, std::nullopt)}},
          AntigravityWire::Group{"b", {bucket("weekly", 1, std::nullopt)}}}});
    // Three groups go in and two windows come out, so the empty group leaves no placeholder
    // behind, and each window carries the name of the group that held its bucket.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].group, "a");
    EXPECT_EQ(windows[1].group, "b");
}

}  // namespace
}  // namespace zumbrel
