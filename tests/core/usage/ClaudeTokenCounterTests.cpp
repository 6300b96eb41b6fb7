#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/TimeZone.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"
#include "core/usage/ClaudeTokenCounter.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using testing::TempDir;
using Days = std::map<std::string, std::int64_t>;
using Stats = ClaudeTokenCounter::Stats;
using Bytes = ClaudeTokenCounter::Bytes;
namespace fs = std::filesystem;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Time at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return Time(date::sys_days(date::year{y} / m / d) + hours(h) + minutes(mi) + seconds(s));
}

const Time kNow = at(2026, 3, 10, 12);

// An assistant line as Claude Code writes it: compact JSON, the usage object after the content.
std::string usageLine(const std::string& id, const std::string& timestamp, std::int64_t input, std::int64_t output,
                      std::int64_t cacheCreation = 0, std::int64_t cacheRead = 0) {
    return R"({"parentUuid":"p-1","isSidechain":false,"type":"assistant","message":{"id":")" + id +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":"Done {\"x\":1}"}],"stop_reason":null,"usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"cache_creation_input_tokens":)" + std::to_string(cacheCreation) +
           R"(,"cache_read_input_tokens":)" + std::to_string(cacheRead) + R"(,"output_tokens":)" +
           std::to_string(output) + R"(,"service_tier":"standard"}},"requestId":"req_)" + id + R"(","uuid":"u-)" + id +
           R"(","timestamp":")" + timestamp + R"("})";
}

std::string userLine(const std::string& text) {
    return R"({"type":"user","message":{"role":"user","content":")" + text +
           R"("},"uuid":"u","timestamp":"2026-03-10T10:00:00.000Z"})";
}

void setModified(const fs::path& path, Time t) {
    const auto micros = t.time_since_epoch().count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = micros / 1000000;
    times[0].tv_nsec = times[1].tv_nsec = (micros % 1000000) * 1000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::uint64_t inodeOf(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

class ClaudeTokenCounterTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path projects = fs::canonical(temp.path()) / "projects";
    TokenLedger ledger;

    void SetUp() override { fs::create_directories(projects / "-work-app"); }

    // Writes (or rewrites in place) a transcript, modified a minute before now.
    fs::path write(const std::string& name, const std::string& bytes, Time modified = kNow - minutes(1)) {
        const fs::path path = projects / name;
        fs::create_directories(path.parent_path());
        testing::writeFile(path, bytes);
        setModified(path, modified);
        return path;
    }

    fs::path append(const std::string& name, const std::string& bytes) {
        const fs::path path = projects / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        setModified(path, kNow - minutes(1));
        return path;
    }

    Stats count(const char* zone = "UTC", Time now = kNow) {
        return ClaudeTokenCounter(TimeZone::named(zone), now, 8).update(ledger, projects);
    }
};

TEST(ClaudeTokenCounterBytes, Helpers) {
    EXPECT_EQ(Bytes::find("ab", "xxabab"), 2u);
    EXPECT_EQ(Bytes::find("ab", "xxabab", 3), 4u);
    EXPECT_EQ(Bytes::find("ab", "xxabab", 5), std::nullopt);
    EXPECT_EQ(Bytes::find("ab", "xxabab", 99), std::nullopt);
    EXPECT_EQ(Bytes::find("", ""), std::nullopt);
    EXPECT_EQ(Bytes::find("a", std::string_view("x\0a", 3)), 2u);

    // Long ranges go through the block-wise search: matches at every position near block edges,
    // near misses on the first, middle and last byte, and a match in the last bytes.
    const std::string needle = "\"output_tokens\"";
    for (std::size_t position = 0; position < 80; ++position) {
        std::string hay(200, 'x');
        hay.replace(position, needle.size(), needle);
        EXPECT_EQ(Bytes::find(needle, hay), position) << position;
        EXPECT_EQ(Bytes::find(needle, hay, position + 1), std::nullopt) << position;
    }
    for (const char* miss : {"\"output_tokens'", "'output_tokens\"", "\"output-tokens\"", "\"outpul_tokens\""}) {
        const std::string hay = std::string(100, 'x') + miss + std::string(100, 'y') + needle;
        EXPECT_EQ(Bytes::find(needle, hay), 100u + needle.size() + 100u) << miss;
    }

    struct Brace {
        std::string bytes;
        std::size_t from;
        std::optional<std::size_t> expected;
    };
    const Brace braces[] = {
        {"{}", 0, 1},
        {R"(x{"a":{"b":{}}}y)", 1, 14},
        {R"({"a":"}{"})", 0, 9},
        {R"({"a":"\"}"})", 0, 10},
        {R"({"a":"\\"})", 0, 9},
        {R"({"a":{})", 0, std::nullopt},
        {R"({"a":"})", 0, std::nullopt},
    };
    for (const auto& b : braces) EXPECT_EQ(Bytes::matchingBrace(b.bytes, b.from), b.expected) << b.bytes;

    EXPECT_EQ(Bytes::stringValue(R"("id":")", R"({"id":"abc","id":"d"})"), "abc");
    EXPECT_EQ(Bytes::stringValue(R"("id":")", R"({"id":"a\"b"})"), "a\\");
    EXPECT_EQ(Bytes::stringValue(R"("id":")", R"({"id":"abc)"), std::nullopt);
    EXPECT_EQ(Bytes::stringValue(R"("id":")", R"({"other":"abc"})"), std::nullopt);
    EXPECT_EQ(Bytes::stringValue(R"("id":")", "{\"id\":\"a\xff" "b\"}"), "a\xEF\xBF\xBD" "b");
}

TEST(ClaudeTokenCounterLines, ParseDateAndSum) {
    EXPECT_EQ(ClaudeTokenCounter::parseDate("2026-03-09T23:30:00.123Z"), at(2026, 3, 9, 23, 30) + milliseconds(123));
    EXPECT_EQ(ClaudeTokenCounter::parseDate("2026-03-09T23:30:00Z"), at(2026, 3, 9, 23, 30));
    EXPECT_EQ(ClaudeTokenCounter::parseDate("2026-03-09T23:30:00+02:00"), at(2026, 3, 9, 21, 30));
    for (const char* bad : {"2026-03-09", "2026-03-09 23:30:00Z", "", "2026-13-09T23:30:00Z", "yesterday"})
        EXPECT_EQ(ClaudeTokenCounter::parseDate(bad), std::nullopt) << bad;

    struct Case {
        const char* usage;
        std::int64_t expected;
    };
    const Case cases[] = {
        {R"({"input_tokens":10,"output_tokens":5,"cache_creation_input_tokens":100,"cache_read_input_tokens":1000})",
         1115},
        {R"({"input_tokens":10,"output_tokens":5})", 15},
        {R"({"input_tokens":"10","output_tokens":true,"cache_read_input_tokens":null,"x":7})", 0},
        {R"({"input_tokens":10.9,"output_tokens":-2.9})", 8},
        {R"({"input_tokens":1e30,"output_tokens":5})", kMax},
        {R"({"input_tokens":18446744073709551615,"output_tokens":5})", kMax},
        {R"({"input_tokens":9223372036854775807,"output_tokens":9223372036854775807})", kMax},
        {R"({"input_tokens":-1e30,"output_tokens":5})", std::numeric_limits<std::int64_t>::min() + 5},
        {R"([1,2])", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaudeTokenCounter::sum(json::parse(c.usage)), c.expected) << c.usage;
}

TEST(ClaudeTokenCounterLines, FastFields) {
    using Fields = ClaudeTokenCounter::Fields;
    EXPECT_EQ(ClaudeTokenCounter::fastFields(usageLine("msg_01A", "2026-03-09T10:00:00.000Z", 10, 5, 100, 1000)),
              (Fields{"msg_01A", at(2026, 3, 9, 10), 1115}));
    // Without a message id starting "msg_" the request id is the id.
    EXPECT_EQ(ClaudeTokenCounter::fastFields(usageLine("other", "2026-03-09T10:00:00Z", 1, 2)),
              (Fields{"req_other", at(2026, 3, 9, 10), 3}));
    const char* none[] = {
        R"({"message": {"id": "msg_1", "usage": {"output_tokens": 1}}, "timestamp": "2026-03-09T10:00:00Z"})",
        R"({"message":{"id":"msg_1","usage":{"output_tokens":1}}})",
        R"({"message":{"id":"msg_1","usage":{"output_tokens":1}},"timestamp":"noon"})",
        R"({"message":{"usage":{"output_tokens":1}},"uuid":"u1","timestamp":"2026-03-09T10:00:00Z"})",
        R"({"message":{"id":"msg_1","usage":{"output_tokens":1}},"timestamp":"2026-03-09T10:00:00Z)",
        R"({"message":{"id":"msg_1","usage":{"output_tokens":1)",
    };
    for (const char* line : none) EXPECT_EQ(ClaudeTokenCounter::fastFields(line), std::nullopt) << line;
}

// The quick reading of a usage object must agree with parsing the object whole and summing it.
TEST(ClaudeTokenCounterLines, FastTokensAgreeWithTheParsedObject) {
    const char* usages[] = {
        R"({"input_tokens":4,"cache_creation_input_tokens":1523,"cache_read_input_tokens":48211,"cache_creation":{"ephemeral_5m_input_tokens":1523,"ephemeral_1h_input_tokens":0},"output_tokens":187,"service_tier":"standard"})",
        R"({ "input_tokens" : 1 , "output_tokens" : 2 })",
        R"({"output_tokens":5,"server_tool_use":{"web_search_requests":0,"nested":{"output_tokens":100}},"list":[1,{"a":[]},"}"]})",
        R"({"output\u005ftokens":7,"input_tokens":1})",
        R"({"output_tokens":3,"service_tier":"a}\"b"})",
        R"({"output_tokens":3,"note":"caf\u00e9 é"})",
        R"({"output_tokens":10.9,"input_tokens":-0})",
        R"({"output_tokens":1e2})",
        R"({"output_tokens":1e999})",
        R"({"output_tokens":123456789012345678})",
        R"({"output_tokens":1234567890123456789})",
        R"({"output_tokens":-9223372036854775808,"input_tokens":-1})",
        R"({"output_tokens":01})",
        R"({"output_tokens":-})",
        R"({"output_tokens":1,"output_tokens":7})",
        R"({"output_tokens":1,"output_tokens":"x"})",
        R"({"output_tokens":true,"input_tokens":null,"cache_read_input_tokens":[5]})",
        R"({"output_tokens":1,})",
        R"({"output_tokens":1 "input_tokens":2})",
        R"({"output_tokens":tru})",
        R"({"a":"\ud800","output_tokens":1})",
        "{\"a\":\"\x01\",\"output_tokens\":1}",
        "{\"a\":\"\xff\",\"output_tokens\":1}",
        R"({"output_tokens":1,"deep":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
    };
    for (const char* usage : usages) {
        const std::string line = std::string(R"({"message":{"id":"msg_1","usage":)") + usage +
                                 R"(},"timestamp":"2026-03-09T10:00:00Z"})";
        const Json parsed = Json::parse(usage, nullptr, false);
        std::optional<std::int64_t> expected;
        if (!parsed.is_discarded() && parsed.is_object()) expected = ClaudeTokenCounter::sum(parsed);
        const auto fields = ClaudeTokenCounter::fastFields(line);
        EXPECT_EQ(fields ? std::optional<std::int64_t>(fields->tokens) : std::nullopt, expected) << usage;
    }
}

// Every kind of line, each in a transcript of its own.
TEST_F(ClaudeTokenCounterTest, LinesOfEveryKind) {
    struct Case {
        const char* name;
        std::string line;
        std::int64_t tokens;  // counted on 2026-03-09
        std::int64_t malformed;
    };
    const Case cases[] = {
        {"compact usage line", usageLine("msg_1", "2026-03-09T10:00:00Z", 10, 5, 100, 1000), 1115, 0},
        {"user line", userLine("hello"), 0, 0},
        {"JSON object of another kind", R"({"type":"summary","summary":"x"})", 0, 0},
        {"plain text", "this is not JSON", 0, 1},
        {"JSON array without usage", "[1,2,3]", 0, 1},
        {"carriage return after the object", "{\"type\":\"user\"}\r", 0, 1},
        {"truncated usage line", R"({"message":{"id":"msg_1","usage":{"output_tokens":5)", 0, 1},
        {"usage key in broken JSON", R"({"output_tokens": 5, oops})", 0, 1},
        {"spaced JSON, read whole",
         R"({"message": {"id": "msg_2", "usage": {"input_tokens": 3, "output_tokens": 4}}, "timestamp": "2026-03-09T10:00:00Z"})",
         7, 0},
        {"only a uuid for an id",
         R"({"message": {"usage": {"output_tokens": 4}}, "uuid": "u-9", "timestamp": "2026-03-09T10:00:00Z"})", 4, 0},
        {"no id at all", R"({"message": {"usage": {"output_tokens": 4}}, "timestamp": "2026-03-09T10:00:00Z"})", 0, 0},
        {"no timestamp", R"({"message": {"id": "msg_3", "usage": {"output_tokens": 4}}})", 0, 0},
        {"message is not an object", R"({"message": "output_tokens", "timestamp": "2026-03-09T10:00:00Z"})", 0, 0},
        {"usage is not an object",
         R"({"message": {"id": "m", "usage": [1], "output_tokens": 1}, "timestamp": "2026-03-09T10:00:00Z"})", 0, 0},
        {"output_tokens in a user's text",
         R"({"type":"user","message":{"content":"the \"output_tokens\" key"},"timestamp":"2026-03-09T10:00:00Z"})",
         0, 0},
        {"huge counts", usageLine("msg_4", "2026-03-09T10:00:00Z", kMax, kMax), kMax, 0},
        {"count beyond any integer",
         R"({"message":{"id":"msg_5","usage":{"output_tokens":123456789012345678901234567890}},"timestamp":"2026-03-09T10:00:00Z"})",
         kMax, 0},
    };
    for (const auto& c : cases) {
        ledger = {};
        write("-work-app/a.jsonl", c.line + "\n");
        const Stats stats = count();
        EXPECT_EQ(stats, (Stats{1, c.line.size() + 1})) << c.name;
        const auto day = ledger.days.find("2026-03-09");
        EXPECT_EQ(day == ledger.days.end() ? 0 : day->second, c.tokens) << c.name;
        EXPECT_EQ(ledger.malformedLines, c.malformed) << c.name;
    }
}

TEST_F(ClaudeTokenCounterTest, PartialLastLineWaitsForItsLineFeed) {
    const std::string one = usageLine("msg_1", "2026-03-10T09:00:00Z", 10, 1);
    const std::string two = userLine("tool result");
    const std::string three = usageLine("msg_3", "2026-03-10T09:01:00Z", 20, 2);
    const fs::path path = write("-work-app/s.jsonl", one + "\n\n" + two + "\n" + three.substr(0, 40));

    const std::uint64_t complete = one.size() + 2 + two.size() + 1;
    EXPECT_EQ(count(), (Stats{1, complete}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 11}}));
    EXPECT_EQ(ledger.cursors.at(path.string()), (TokenLedger::Cursor{complete, inodeOf(path)}));

    // The incomplete line is read again, and still not consumed.
    EXPECT_EQ(count(), (Stats{1, 0}));
    append("-work-app/s.jsonl", three.substr(40));
    EXPECT_EQ(count(), (Stats{1, 0}));
    append("-work-app/s.jsonl", "\n");
    EXPECT_EQ(count(), (Stats{1, three.size() + 1}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 33}}));
    EXPECT_EQ(ledger.cursors.at(path.string()).offset, complete + three.size() + 1);

    // Nothing new: the file is not even opened.
    EXPECT_EQ(count(), (Stats{0, 0}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 33}}));
    EXPECT_EQ(ledger.malformedLines, 0);
}

TEST_F(ClaudeTokenCounterTest, ReplacedOrTruncatedFileIsReadFromTheStart) {
    const std::string a = usageLine("msg_a", "2026-03-10T09:00:00Z", 10, 0);
    const std::string b = usageLine("msg_b", "2026-03-10T09:01:00Z", 20, 0);
    const std::string c = usageLine("msg_c", "2026-03-10T09:02:00Z", 40, 0);
    const fs::path path = write("-work-app/s.jsonl", a + "\n" + b + "\n");
    count();
    const auto firstInode = inodeOf(path);

    // A new file under the same path, longer than the cursor: read whole, old messages not again.
    const fs::path replacement = projects / "replacement.tmp";
    testing::writeFile(replacement, a + "\n" + b + "\n" + c + "\nnot json\n");
    setModified(replacement, kNow - minutes(1));
    fs::rename(replacement, path);
    ASSERT_NE(inodeOf(path), firstInode);
    const std::uint64_t size = fs::file_size(path);
    EXPECT_EQ(count(), (Stats{1, size}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 70}}));
    EXPECT_EQ(ledger.malformedLines, 1);
    EXPECT_EQ(ledger.cursors.at(path.string()), (TokenLedger::Cursor{size, inodeOf(path)}));

    // The same file cut below the cursor: read from the start.
    write("-work-app/s.jsonl", c + "\n");
    EXPECT_EQ(count(), (Stats{1, c.size() + 1}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 70}}));
    EXPECT_EQ(ledger.malformedLines, 1);
}

TEST_F(ClaudeTokenCounterTest, LookBackOfEightDays) {
    const std::string line = usageLine("msg_1", "2026-03-02T09:00:00Z", 1, 0);
    struct Case {
        const char* name;
        Time modified;
        bool read;
    };
    const Case cases[] = {
        {"8 days and a second ago", kNow - days(8) - seconds(1), false},
        {"8 days and a microsecond ago", kNow - days(8) - microseconds(1), false},
        {"exactly 8 days ago", kNow - days(8), true},
        {"7 days ago", kNow - days(7), true},
        {"in the future", kNow + days(1), true},
    };
    for (const auto& c : cases) {
        ledger = {};
        const fs::path path = write("-work-app/old.jsonl", line + "\n", c.modified);
        ledger.cursors[path.string()] = {0, inodeOf(path)};
        const Stats stats = count();
        EXPECT_EQ(stats.filesScanned, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(ledger.cursors.contains(path.string()), c.read) << c.name;
        EXPECT_EQ(ledger.days.size(), c.read ? 1u : 0u) << c.name;
    }
}

TEST_F(ClaudeTokenCounterTest, WhichFilesAreTranscripts) {
    const std::string line = usageLine("msg_1", "2026-03-10T09:00:00Z", 1, 0);
    write("-work-app/a.json", line + "\n");
    write("-work-app/a.jsonl.bak", line + "\n");
    write("-work-app/a.JSONL", line + "\n");
    write("-work-app/a.jsonl/inside.txt", line + "\n");  // a folder named like a transcript
    const fs::path hidden = write("-work-app/.hidden.jsonl", usageLine("msg_2", "2026-03-10T09:00:00Z", 2, 0) + "\n");
    const fs::path nested =
        write("-work-app/a.jsonl/sub/deep.jsonl", usageLine("msg_3", "2026-03-10T09:00:00Z", 4, 0) + "\n");
    const fs::path outside = temp / "outside.jsonl";
    testing::writeFile(outside, usageLine("msg_4", "2026-03-10T09:00:00Z", 8, 0) + "\n");
    fs::create_symlink(outside, projects / "-work-app/link.jsonl");
    fs::create_directories(temp / "elsewhere");
    testing::writeFile(temp / "elsewhere/x.jsonl", usageLine("msg_5", "2026-03-10T09:00:00Z", 16, 0) + "\n");
    fs::create_directory_symlink(temp / "elsewhere", projects / "linked-folder");

    EXPECT_EQ(count().filesScanned, 2);
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 6}}));
    std::vector<std::string> keys;
    for (const auto& [key, cursor] : ledger.cursors) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{hidden.string(), nested.string()}));
}

TEST_F(ClaudeTokenCounterTest, AMessageCountsOnceAcrossLinesAndFiles) {
    write("-work-app/one.jsonl", usageLine("msg_1", "2026-03-09T23:59:00Z", 100, 0) + "\n" +
                                     usageLine("msg_1", "2026-03-10T00:01:00Z", 250, 0) + "\n" +
                                     usageLine("msg_1", "2026-03-10T00:02:00Z", 250, 0) + "\n");
    // A resumed conversation copies earlier messages into a file of its own.
    write("-other/two.jsonl", usageLine("msg_1", "2026-03-09T23:59:00Z", 250, 0) + "\n" +
                                  usageLine("msg_2", "2026-03-10T08:01:00Z", 5, 0) + "\n");
    EXPECT_EQ(count().filesScanned, 2);
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 250}, {"2026-03-10", 5}}));
    EXPECT_EQ(ledger.seen.at("msg_1"), (TokenLedger::Seen{"2026-03-09", 250}));
}

TEST_F(ClaudeTokenCounterTest, DayOfAMessageInTheCountersTimeZone) {
    write("-work-app/s.jsonl", usageLine("msg_1", "2026-03-09T14:59:59.999Z", 1, 0) + "\n" +
                                   usageLine("msg_2", "2026-03-09T15:00:00.000Z", 2, 0) + "\n" +
                                   usageLine("msg_3", "2026-03-09T23:30:00Z", 4, 0) + "\n");
    count("Asia/Tokyo");
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 1}, {"2026-03-10", 6}}));

    ledger = {};
    count("Etc/GMT-2");  // two hours east of UTC
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 3}, {"2026-03-10", 4}}));

    ledger = {};
    count("UTC");
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 7}}));
}

TEST_F(ClaudeTokenCounterTest, EmptyOrMissingFolder) {
    ledger.cursors = {{"/gone/a.jsonl", {10, 1}}};
    ledger.seen = {{"m", {"2026-03-10", 4}}};
    ledger.days = {{"2026-03-10", 4}};
    ledger.malformedLines = 2;
    TokenLedger before = ledger;

    // A folder that cannot be listed leaves the ledger alone.
    EXPECT_EQ(ClaudeTokenCounter(TimeZone::named("UTC"), kNow, 8).update(ledger, temp / "missing"), (Stats{0, 0}));
    EXPECT_EQ(ledger, before);

    // A folder without transcripts drops every cursor and nothing else.
    EXPECT_EQ(count(), (Stats{0, 0}));
    before.cursors.clear();
    EXPECT_EQ(ledger, before);
}

TEST_F(ClaudeTokenCounterTest, CursorsAreKeyedByTheResolvedPath) {
    const fs::path link = temp / "projects-link";
    fs::create_directory_symlink(projects, link);
    const fs::path path = write("-work-app/s.jsonl", usageLine("msg_1", "2026-03-10T09:00:00Z", 1, 0) + "\n");
    ClaudeTokenCounter(TimeZone::named("UTC"), kNow, 8).update(ledger, link);
    ASSERT_EQ(ledger.cursors.size(), 1u);
    EXPECT_EQ(ledger.cursors.begin()->first, path.string());
    EXPECT_EQ(count(), (Stats{0, 0}));
}

TEST_F(ClaudeTokenCounterTest, LinesLongerThanOneRead) {
    // A tool result larger than one read, and a usage line that straddles the end of the second.
    const std::string big = userLine(std::string(ClaudeTokenCounter::readSize + 123, 'x'));
    const std::string one = usageLine("msg_1", "2026-03-10T09:00:00Z", 3, 0);
    const std::string two = usageLine("msg_2", "2026-03-10T09:00:00Z", 4, 0);
    const std::size_t twoStart = 2 * ClaudeTokenCounter::readSize - 20;
    const std::size_t fillerSize = twoStart - (big.size() + 1) - (one.size() + 1) - 1;
    const std::string filler = userLine(std::string(fillerSize - userLine("").size(), 'y'));
    const std::string content = big + "\n" + one + "\n" + filler + "\n" + two + "\nplain\n";
    ASSERT_EQ(content.find(two), twoStart);
    write("-work-app/big.jsonl", content);
    EXPECT_EQ(count(), (Stats{1, content.size()}));
    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 7}}));
    EXPECT_EQ(ledger.malformedLines, 1);
}

TEST_F(ClaudeTokenCounterTest, LedgerDocumentKeepsTheCountBetweenPolls) {
    const StateStore store(ZumbrelPaths(temp / "zumbrel", RealUser{temp.path(), "/bin/sh", "tester"}));
    const auto document = TokenLedger::document(store, ProfileID("claude-work"));
    const ClaudeTokenCounter counter(TimeZone::named("Pacific/Auckland"), kNow, 8);
    auto poll = [&] {
        return document.update([&](TokenLedger& stored) {
            const Stats stats = counter.update(stored, projects);
            stored.prune(kNow, counter.timeZone, 8);
            return stats;
        });
    };

    write("-work-app/s.jsonl", usageLine("msg_1", "2026-03-10T09:00:00Z", 5, 5) + "\n");
    EXPECT_EQ(poll().filesScanned, 1);
    EXPECT_EQ(poll(), (Stats{0, 0}));
    const std::string added = usageLine("msg_2", "2026-03-10T11:30:00Z", 1, 0) + "\n";
    append("-work-app/s.jsonl", added);
    EXPECT_EQ(poll(), (Stats{1, added.size()}));

    const TokenLedger stored = document.read();
    // 09:00 UTC is 22:00 in Auckland; 11:30 UTC is already the next day there.
    EXPECT_EQ(stored.days, (Days{{"2026-03-10", 10}, {"2026-03-11", 1}}));
    EXPECT_EQ(stored.totals(kNow, counter.timeZone, TokenTotals::Scope::thisMac),
              (TokenTotals{1, 11, TokenTotals::Scope::thisMac}));
}

TEST_F(ClaudeTokenCounterTest, NamesThatAreNotUTF8KeepTheirCursorsInTheStoredLedger) {
    const StateStore store(ZumbrelPaths(temp / "zumbrel", RealUser{temp.path(), "/bin/sh", "tester"}));
    const auto document = TokenLedger::document(store, ProfileID("claude-work"));
    const ClaudeTokenCounter counter(TimeZone::named("UTC"), kNow, 8);
    auto poll = [&] { return document.update([&](TokenLedger& stored) { return counter.update(stored, projects); }); };

    // Latin-1 names that differ only in the byte that is not UTF-8, and a UTF-8 one beside them.
    std::uint64_t size = 0;
    int n = 0;
    for (const char* name : {"-work-app/caf\xE9.jsonl", "-work-app/caf\xE8.jsonl", "-work-app/caf\xC3\xA9.jsonl"}) {
        const std::string line = usageLine("msg_" + std::to_string(++n), "2026-03-10T09:00:00Z", 1, 0) + "\n";
        write(name, line);
        size += line.size();
    }
    EXPECT_EQ(poll(), (Stats{3, size}));
    EXPECT_EQ(poll(), (Stats{0, 0})) << "a stored and reloaded ledger must not read any transcript again";

    const TokenLedger stored = document.read();
    EXPECT_EQ(stored.cursors.size(), 3u);
    EXPECT_TRUE(stored.cursors.contains((projects / "-work-app/caf\xE9.jsonl").string()));
    EXPECT_EQ(stored.days, (Days{{"2026-03-10", 3}}));
}

TEST(ClaudeTokenCounterFolder, ProjectsDirectory) {
    const auto own = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath("/z/profiles/claude/work"),
                                   ProfileState::active, false, Time{});
    EXPECT_EQ(ClaudeTokenCounter::projectsDirectory(own, "/home/ann"), fs::path("/z/profiles/claude/work/projects"));
    const auto standard = Profile::make(Provider::claude, "main", "Main", ProfileHome::makeDefault(),
                                        ProfileState::active, false, Time{});
    EXPECT_EQ(ClaudeTokenCounter::projectsDirectory(standard, "/home/ann"), fs::path("/home/ann/.claude/projects"));
}

}  // namespace
}  // namespace zumbrel
