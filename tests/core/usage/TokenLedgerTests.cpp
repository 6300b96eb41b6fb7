/*
 * Checks the token ledger as arithmetic, as a calendar and as a stored document. record turns
 * growing per-message counts into day totals, using `seen` to remember each message's day and
 * largest count so that a repeat adds only the increase. totals and prune pick days by their text
 * keys, which depend on the instant and the time zone, as the DayKey tests show. The remaining
 * tests take ledgers through JSON and StateStore documents, where a missing key or an unsuitable
 * number must fail instead of being read as a default.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/TimeZone.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"
#include "core/usage/TokenLedger.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using testing::TempDir;
using Days = std::map<std::string, std::int64_t>;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Builds the instant in UTC, midnight by default, so a different local day in a test comes only
// from the zone passed along with it.
Time at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return Time(date::sys_days(date::year{y} / m / d) + hours(h) + minutes(mi) + seconds(s));
}

const TimeZone* zone(const char* name) {
    return TimeZone::named(name);
}

TEST(TokenLedger, RecordKeepsTheLargestCountOnTheFirstDay) {
    TokenLedger ledger;
    ledger.record("m1", "2026-03-09", 100);
    // The increase of 150 goes to the 9th, where m1 was first seen, making 250 there and leaving
    // the 10th without an entry.
    ledger.record("m1", "2026-03-10", 250);
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 250}}));
    EXPECT_EQ(ledger.seen.at("m1"), (TokenLedger::Seen{"2026-03-09", 250}));

    // Smaller and equal counts change nothing, and a first count of zero or less isn't even
    // remembered in `seen`, since the whole ledger is compared.
    const TokenLedger before = ledger;
    ledger.record("m1", "2026-03-10", 200);
    ledger.record("m1", "2026-03-10", 250);
    ledger.record("fresh", "2026-03-10", 0);
    ledger.record("negative", "2026-03-10", -5);
    EXPECT_EQ(ledger, before);

    ledger.record("m2", "2026-03-10", 7);
    EXPECT_EQ(ledger.days, (Days{{"2026-03-09", 250}, {"2026-03-10", 7}}));
}

TEST(TokenLedger, RecordSaturatesInsteadOfOverflowing) {
    TokenLedger ledger;
    ledger.record("big", "2026-03-09", kMax);
    // kMax + 5 doesn't fit in 64 bits, so the day total stays at kMax.
    ledger.record("small", "2026-03-09", 5);
    EXPECT_EQ(ledger.days.at("2026-03-09"), kMax);

    // A recorded count read from a document may be anything; the increase must still not wrap.
    ledger.seen["odd"] = {"2026-03-08", std::numeric_limits<std::int64_t>::min()};
    // From the smallest value to kMax the increase is 2^64 - 1, too large for a signed count. It
    // is credited to the 8th, the day already remembered for this message.
    ledger.record("odd", "2026-03-09", kMax);
    EXPECT_EQ(ledger.days.at("2026-03-08"), kMax);
    EXPECT_EQ(ledger.seen.at("odd").tokens, kMax);
}

TEST(TokenLedger, TotalsOfTodayAndTheLastSevenDays) {
    TokenLedger ledger;
    // On the 10th the seven days run from the 4th to the 10th, today included: 5 + 7 = 12. The 3rd
    // is one day too old and the 11th lies in the future, so neither counts.
    ledger.days = {{"2026-03-10", 5}, {"2026-03-04", 7}, {"2026-03-03", 11}, {"2026-03-11", 100}};
    const auto totals = ledger.totals(at(2026, 3, 10, 12), zone("UTC"), TokenTotals::Scope::thisMac);
    EXPECT_EQ(totals, (TokenTotals{5, 12, TokenTotals::Scope::thisMac}));

    // Seen from Tokyo it is already the 11th.
    const auto east = ledger.totals(at(2026, 3, 10, 16), zone("Asia/Tokyo"), TokenTotals::Scope::allProfilesThisMac);
    EXPECT_EQ(east, (TokenTotals{100, 105, TokenTotals::Scope::allProfilesThisMac}));

    // Adding up the days saturates as well, not just recording them.
    ledger.days = {{"2026-03-09", kMax}, {"2026-03-10", kMax}};
    EXPECT_EQ(ledger.totals(at(2026, 3, 10, 12), zone("UTC"), TokenTotals::Scope::thisMac).last7Days, kMax);
}

TEST(TokenLedger, PruneKeepsTheLastDaysAndTheirMessages) {
    TokenLedger ledger;
    ledger.cursors = {{"/t/a.jsonl", {10, 1}}};
    ledger.malformedLines = 3;
    ledger.days = {{"2026-03-10", 1}, {"2026-03-03", 2}, {"2026-03-02", 4}, {"2026-03-11", 8}};
    ledger.seen = {{"today", {"2026-03-10", 1}},
                   {"sevenBefore", {"2026-03-03", 2}},
                   {"eightBefore", {"2026-03-02", 4}},
                   {"tomorrow", {"2026-03-11", 8}}};
    // Eight days ending on the 10th reach back to the 3rd. The 2nd is too old and the 11th is
    // still to come, so both go, and `seen` entries follow the day they hold. Cursors and the
    // malformed-line count aren't tied to a day and stay.
    ledger.prune(at(2026, 3, 10, 12), zone("UTC"), 8);

    EXPECT_EQ(ledger.days, (Days{{"2026-03-10", 1}, {"2026-03-03", 2}}));
    EXPECT_EQ(ledger.seen.size(), 2u);
    EXPECT_TRUE(ledger.seen.contains("today"));
    EXPECT_TRUE(ledger.seen.contains("sevenBefore"));
    EXPECT_EQ(ledger.cursors.size(), 1u);
    EXPECT_EQ(ledger.malformedLines, 3);

    // Keeping zero days is valid and empties both maps.
    ledger.prune(at(2026, 3, 10, 12), zone("UTC"), 0);
    EXPECT_TRUE(ledger.days.empty());
    EXPECT_TRUE(ledger.seen.empty());
}

// Days come newest first. A count of zero or less, or an instant outside the calendar, gives an
// empty list and not an error.
TEST(DayKey, LastDays) {
    struct Case {
        const char* name;
        int count;
        Time now;
        const char* zone;
        std::vector<std::string> expected;
    };
    // The sign in Etc/GMT-2 is reversed, so it means two hours ahead of UTC: 22:30 on 28 February
    // is 00:30 on 1 March there. Berlin's 29 March has only 23 hours, so going back has to step by
    // calendar day, not by a fixed 24 hours.
    const Case cases[] = {
        {"two hours east of UTC, already the next day", 3, at(2026, 2, 28, 22, 30), "Etc/GMT-2",
         {"2026-03-01", "2026-02-28", "2026-02-27"}},
        {"same instant in UTC", 3, at(2026, 2, 28, 22, 30), "UTC", {"2026-02-28", "2026-02-27", "2026-02-26"}},
        {"west of UTC, still the day before", 2, at(2026, 3, 1, 3), "America/New_York", {"2026-02-28", "2026-02-27"}},
        {"a daylight-saving change is one day", 3, at(2026, 3, 30, 12), "Europe/Berlin",
         {"2026-03-30", "2026-03-29", "2026-03-28"}},
        {"across a year and a leap day", 3, at(2024, 3, 1, 10, 30), "Pacific/Auckland",
         {"2024-03-01", "2024-02-29", "2024-02-28"}},
        {"count zero", 0, at(2026, 3, 1), "UTC", {}},
        {"negative count", -3, at(2026, 3, 1), "UTC", {}},
        {"an instant beyond the calendar", 2, Time::max(), "UTC", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayKey::lastDays(c.count, c.now, zone(c.zone)), c.expected) << c.name;
    // A null zone is expected to give the UTC day; an hour or more further east it would already
    // be the 2nd.
    EXPECT_EQ(DayKey::lastDays(1, at(2026, 3, 1, 23), nullptr), (std::vector<std::string>{"2026-03-01"}));
}

// Auckland's midnight falls at 11:00 UTC before the change and at 12:00 UTC after it, so its 5
// April lasts 25 hours. A remembered span of a fixed 24 hours would end that day too early.
TEST(DayKey, FormatterAcrossMidnightAndOffsetChanges) {
    // One formatter for the whole sequence, so a remembered day must never outlive its span.
    struct Case {
        Time t;
        const char* expected;
    };
    // Tokyo's midnight is 15:00 UTC. The third instant steps back across it, so a remembered day
    // needs a check at its start as well as at its end.
    const Case tokyo[] = {
        {at(2026, 3, 9, 14, 59, 59), "2026-03-09"}, {at(2026, 3, 9, 15), "2026-03-10"},
        {at(2026, 3, 9, 14, 59, 59), "2026-03-09"}, {at(2026, 3, 10, 14, 59, 59), "2026-03-10"},
        {at(2026, 3, 10, 15), "2026-03-11"},
    };
    // Auckland leaves daylight-saving time at 2026-04-04 14:00 UTC (03:00 local becomes 02:00).
    const Case auckland[] = {
        {at(2026, 4, 3, 10, 59, 59), "2026-04-03"}, {at(2026, 4, 3, 11), "2026-04-04"},
        {at(2026, 4, 4, 13, 59, 59), "2026-04-05"}, {at(2026, 4, 4, 14), "2026-04-05"},
        {at(2026, 4, 5, 11, 59, 59), "2026-04-05"}, {at(2026, 4, 5, 12), "2026-04-06"},
        {at(2026, 4, 3, 11), "2026-04-04"},
    };
    auto check = [](const char* name, const auto& cases) {
        auto formatter = DayKey::formatter(zone(name));
        for (const auto& c : cases) {
            EXPECT_EQ(formatter.format(c.t), std::optional<std::string>(c.expected)) << name << " " << c.expected;
            // A fresh formatter has no remembered day, so if only the shared one fails, the fault
            // lies in what it remembered and not in the conversion.
            EXPECT_EQ(DayKey::formatter(zone(name)).format(c.t), std::optional<std::string>(c.expected));
        }
    };
    check("Asia/Tokyo", tokyo);
    check("Pacific/Auckland", auckland);

    auto formatter = DayKey::formatter(zone("UTC"));
    // Instants whose year can't be written in the key's form give no value.
    EXPECT_EQ(formatter.format(Time::max()), std::nullopt);
    EXPECT_EQ(formatter.format(Time::min()), std::nullopt);
    EXPECT_EQ(formatter.format(at(9999, 12, 31, 23, 59, 59)), "9999-12-31");
    // Year 1 is padded to four digits, which keeps text order equal to date order.
    EXPECT_EQ(formatter.format(at(1, 1, 1)), "0001-01-01");
}

TEST(TokenLedger, JSONForm) {
    TokenLedger ledger;
    // The initialiser order is offset, then inode, while the JSON sorts its keys and puts inode
    // first. The largest unsigned offset must be written in full, neither as a negative number nor
    // rounded to a double.
    ledger.cursors = {{"/p/b.jsonl", {std::numeric_limits<std::uint64_t>::max(), 42}}, {"/p/a.jsonl", {0, 7}}};
    ledger.seen = {{"msg_2", {"2026-03-10", 9}}, {"msg_1", {"2026-03-09", 100}}};
    ledger.days = {{"2026-03-10", 9}, {"2026-03-09", 100}};
    ledger.malformedLines = 2;

    const std::string expected = R"({
  "cursors": {
    "/p/a.jsonl": {
      "inode": 7,
      "offset": 0
    },
    "/p/b.jsonl": {
      "inode": 42,
      "offset": 18446744073709551615
    }
  },
  "days": {
    "2026-03-09": 100,
    "2026-03-10": 9
  },
  "malformedLines": 2,
  "seen": {
    "msg_1": {
      "day": "2026-03-09",
      "tokens": 100
    },
    "msg_2": {
      "day": "2026-03-10",
      "tokens": 9
    }
  }
}
)";
    // Compared as exact text, so key order, indentation and the final newline are all part of the
    // form.
    EXPECT_EQ(JSONDocument<TokenLedger>::encode(ledger), expected);
    EXPECT_EQ(json::decode<TokenLedger>(json::parse(expected)), ledger);
    EXPECT_EQ(std::hash<TokenLedger>{}(json::decode<TokenLedger>(json::parse(expected))),
              std::hash<TokenLedger>{}(ledger));
}

// Valid UTF-8 paths are stored as they are, percent signs included. Otherwise the key gets a
// `bytes:` mark, each invalid byte becomes a percent escape and a literal % becomes %25, while
// valid sequences beside them stay readable. The surrogate ED A0 80 and F4 90 80 80, which lies
// above U+10FFFF, count as invalid. A path that itself begins with `bytes:` is marked again, so
// decoding gives it back unchanged.
TEST(TokenLedger, CursorKeysThatAreNotUTF8AreStoredWithoutLoss) {
    // The path in memory, and its key in the stored document.
    const struct {
        std::string path;
        std::string stored;
    } cases[] = {
        {"/p/a.jsonl", "/p/a.jsonl"},
        {"/p/caf\xC3\xA9 100%.jsonl", "/p/caf\xC3\xA9 100%.jsonl"},
        {"/p/caf\xE9.jsonl", "bytes:/p/caf%E9.jsonl"},
        {"/p/caf\xE8.jsonl", "bytes:/p/caf%E8.jsonl"},
        {"/p/\xC3\xA9\xFF 100%\xC3.jsonl", "bytes:/p/\xC3\xA9%FF 100%25%C3.jsonl"},
        {"/p/\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98\x80", "bytes:/p/%ED%A0%80%F4%90%80%80\xF0\x9F\x98\x80"},
        {"bytes:/p/a%41.jsonl", "bytes:bytes:/p/a%2541.jsonl"},
    };
    TokenLedger ledger;
    for (const auto& c : cases) ledger.cursors[c.path] = {1, 2};
    const Json stored = json::parse(JSONDocument<TokenLedger>::encode(ledger));
    for (const auto& c : cases) EXPECT_TRUE(stored.at("cursors").contains(c.stored)) << c.stored;
    // Shows that no two paths merged: replacing bad bytes with one replacement character would
    // give the E9 and E8 names the same key.
    EXPECT_EQ(stored.at("cursors").size(), std::size(cases));
    EXPECT_EQ(json::decode<TokenLedger>(stored), ledger);

    // Ledgers written before keep their keys as they are, a replacement character included; a
    // marked key whose escapes are broken is kept as it stands.
    const auto earlier = json::decode<TokenLedger>(json::parse(
        R"({"cursors":{"/p/caf\uFFFD.jsonl":{"offset":3,"inode":4},"/p/b.jsonl":{"offset":5,"inode":6},)"
        R"("bytes:/p/%E":{"offset":7,"inode":8},"bytes:/p/%zz":{"offset":9,"inode":10}},)"
        R"("seen":{},"days":{},"malformedLines":0})"));
    // `%E` is cut short and `%zz` isn't hexadecimal, so neither key is unescaped and both entries
    // keep their cursors.
    EXPECT_EQ(earlier.cursors, (std::map<std::string, TokenLedger::Cursor>{{"/p/caf\xEF\xBF\xBD.jsonl", {3, 4}},
                                                                           {"/p/b.jsonl", {5, 6}},
                                                                           {"bytes:/p/%E", {7, 8}},
                                                                           {"bytes:/p/%zz", {9, 10}}}));
}

TEST(TokenLedger, EveryKeyIsRequiredAndNumbersMustFit) {
    // Each text departs from a readable ledger in one place: a key left out, or a value of the
    // wrong type or range, such as offset -1 for an unsigned field or 1.5 tokens.
    const char* unreadable[] = {
        R"({"cursors":{},"seen":{},"days":{}})",
        R"({"cursors":{},"seen":{},"malformedLines":0})",
        R"({"cursors":{},"days":{},"malformedLines":0})",
        R"({"seen":{},"days":{},"malformedLines":0})",
        R"({"cursors":{"/a":{"offset":1}},"seen":{},"days":{},"malformedLines":0})",
        R"({"cursors":{"/a":{"offset":-1,"inode":1}},"seen":{},"days":{},"malformedLines":0})",
        R"({"cursors":{},"seen":{"m":{"day":"2026-03-09"}},"days":{},"malformedLines":0})",
        R"({"cursors":{},"seen":{},"days":{"2026-03-09":1.5},"malformedLines":0})",
        R"({"cursors":{},"seen":{},"days":{},"malformedLines":"0"})",
        R"({"cursors":{},"seen":{},"days":{},"malformedLines":null})",
        R"({"cursors":[],"seen":{},"days":{},"malformedLines":0})",
    };
    for (const char* text : unreadable)
        EXPECT_THROW(json::decode<TokenLedger>(json::parse(text)), json::DecodeError) << text;
}

class TokenLedgerDocument : public ::testing::Test {
protected:
    // Declared before `store`, whose initialiser uses its path; members are destroyed in reverse
    // order, so the folder also outlives the store.
    TempDir home;
    StateStore store{ZumbrelPaths(home / "zumbrel", RealUser{home.path(), "/bin/sh", "tester"})};
};

TEST_F(TokenLedgerDocument, NamesAndLocations) {
    const auto own = TokenLedger::document(store, ProfileID("claude-work"));
    EXPECT_EQ(own.url, home / "zumbrel/state/tokens-claude-work.json");
    EXPECT_EQ(own.lockURL, home / "zumbrel/locks/state-tokens-claude-work.lock");
    // Reading a document that doesn't exist gives an empty ledger and must not create the file.
    EXPECT_EQ(own.read(), TokenLedger{});
    EXPECT_FALSE(std::filesystem::exists(own.url));

    const auto shared = TokenLedger::sharedDocument(store);
    EXPECT_EQ(shared.url, home / "zumbrel/state/tokens-hub-claude.json");
    EXPECT_EQ(shared.lockURL, home / "zumbrel/locks/state-tokens-hub-claude.lock");

    // The id is refused when the document is named, before a read or update. Left unchecked,
    // `claude-a/b` would add a folder level to the file's path.
    for (const char* id : {"../claude-work", "claude-../../x", "claude-", "", "claude-Work", "claude-a/b"})
        EXPECT_THROW(TokenLedger::document(store, ProfileID(id)), StoreError) << id;
}

TEST_F(TokenLedgerDocument, KeptAcrossUpdatesAndUnreadableWithoutAKey) {
    const auto document = TokenLedger::document(store, ProfileID("claude-work"));
    document.update([](TokenLedger& ledger) {
        ledger.record("m1", "2026-03-09", 100);
        ledger.cursors["/p/a.jsonl"] = {120, 9};
    });
    // This update has to start from the stored ledger: m1 grows by 50 on the 9th, giving 150
    // there. Starting from an empty ledger would put all 150 on the 10th and lose the cursor.
    document.update([](TokenLedger& ledger) { ledger.record("m1", "2026-03-10", 150); });
    const TokenLedger stored = document.read();
    EXPECT_EQ(stored.days, (Days{{"2026-03-09", 150}}));
    EXPECT_EQ(stored.cursors.at("/p/a.jsonl"), (TokenLedger::Cursor{120, 9}));

    // The text lacks `malformedLines`. Both read and update must fail, and the file must keep its
    // exact text, so an unreadable ledger is never replaced by an empty one.
    testing::writeFile(document.url, R"({"cursors":{},"seen":{},"days":{}})");
    EXPECT_THROW(document.read(), StoreError);
    EXPECT_THROW(document.update([](TokenLedger&) {}), StoreError);
    EXPECT_EQ(testing::readFile(document.url), R"({"cursors":{},"seen":{},"days":{}})");
}

}  // namespace
}  // namespace zumbrel
