#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The day keys the token ledger is indexed by: the calendar date "yyyy-MM-dd" (Gregorian) of an
// instant in a given time zone. A null zone stands for UTC.
struct DayKey {
    // Turns instants into day keys for one zone. Transcript lines come in time order, so it keeps
    // the span of instants that share the last key and answers from it without a zone lookup.
    // Not for use by several threads at once.
    class Formatter {
    public:
        explicit Formatter(const TimeZone* zone) : zone_(zone) {}

        // The day key of `t`; none for an instant the calendar cannot express (beyond the year
        // 30,000 either way).
        std::optional<std::string> format(Time t);

        const TimeZone* timeZone() const { return zone_; }

    private:
        const TimeZone* zone_;
        bool cached_ = false;
        std::int64_t from_ = 0;   // seconds since 1970, first instant of the cached span
        std::int64_t until_ = 0;  // seconds since 1970, first instant after it
        std::string key_;
    };

    // A new formatter for the zone.
    static Formatter formatter(const TimeZone* zone) { return Formatter(zone); }

    // The keys of `count` days ending with today: today's key first, then one per calendar day
    // before it (so a day with a daylight-saving change is still one key). Days the calendar
    // cannot express are left out; a count of 0 or less gives an empty list.
    static std::vector<std::string> lastDays(int count, Time now, const TimeZone* zone);
};

// The persistent memory of the Claude token counting: how far each transcript has been read,
// which messages were counted with how many tokens, and the tokens per day.
struct TokenLedger {
    // How far one transcript file has been read.
    struct Cursor {
        std::uint64_t offset = 0;  // bytes consumed; always at the end of a complete line
        std::uint64_t inode = 0;   // the file read; another number means another file at that path
        bool operator==(const Cursor&) const = default;
    };

    // One counted message: the day it was counted on and the most tokens seen for it.
    struct Seen {
        std::string day;
        std::int64_t tokens = 0;
        bool operator==(const Seen&) const = default;
    };

    // By the transcript's absolute path, as bytes. A path that is not UTF-8 is stored as "bytes:"
    // followed by the path with "%" and its stray bytes written "%XX"; reading takes both forms.
    std::map<std::string, Cursor> cursors;
    std::map<std::string, Seen> seen;       // by message id
    std::map<std::string, std::int64_t> days;  // by day key
    std::int64_t malformedLines = 0;  // unreadable lines over the ledger's life; never pruned

    bool operator==(const TokenLedger&) const = default;

    // Counts a message's tokens. A message grows while it is written and may appear on several
    // lines, so only its largest count counts, on the day it was first seen: a known id adds only
    // the increase over its recorded count, to its recorded day; a new id with a count of 0 or
    // less is not recorded. Sums stop at the limits of a 64-bit count.
    void record(const std::string& id, const std::string& day, std::int64_t tokens);

    // Keeps only the days among the last `keepDays` day keys, and the messages counted on them.
    // Cursors and the malformed-line count stay as they are.
    void prune(Time now, const TimeZone* zone, int keepDays);

    // Today's tokens and those of the last 7 days (today and the six before it).
    TokenTotals totals(Time now, const TimeZone* zone, TokenTotals::Scope scope) const;

    // The ledger of one Claude profile whose history is its own: the state document
    // "tokens-<profile id>". Fails with StoreError `io` for an id that is not valid, so an id read
    // from a file never becomes a file name. Touches no file.
    static JSONDocument<TokenLedger> document(const StateStore& store, const ProfileID& id);
    // The one ledger of the Claude profiles whose history is linked to the shared conversation
    // store: the state document "tokens-hub-claude". Touches no file.
    static JSONDocument<TokenLedger> sharedDocument(const StateStore& store);
};

// Every key is required when reading.
void to_json(Json& j, const TokenLedger::Cursor& v);
void from_json(const Json& j, TokenLedger::Cursor& v);
void to_json(Json& j, const TokenLedger::Seen& v);
void from_json(const Json& j, TokenLedger::Seen& v);
void to_json(Json& j, const TokenLedger& v);
void from_json(const Json& j, TokenLedger& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::TokenLedger::Cursor> {
    std::size_t operator()(const zumbrel::TokenLedger::Cursor& c) const noexcept;
};
template <>
struct std::hash<zumbrel::TokenLedger::Seen> {
    std::size_t operator()(const zumbrel::TokenLedger::Seen& s) const noexcept;
};
template <>
struct std::hash<zumbrel::TokenLedger> {
    std::size_t operator()(const zumbrel::TokenLedger& ledger) const noexcept;
};
