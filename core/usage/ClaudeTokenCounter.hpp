#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Profile.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"
#include "core/usage/TokenLedger.hpp"

namespace zumbrel {

// Counts the tokens of Claude Code's conversation transcripts into a token ledger, day by day.
//
// Claude Code writes each conversation as a file of JSON lines below the "projects" folder of its
// configuration folder; every assistant message carries a usage object. A count reads only what
// was appended since the last one: the ledger keeps a cursor per file (how far it was read and
// which file it was), so a count with nothing new costs one folder listing and one attribute read
// per transcript. The counter never writes a file; keeping the ledger is the caller's task.
struct ClaudeTokenCounter {
    // What one count did.
    struct Stats {
        std::int64_t filesScanned = 0;  // files opened for reading
        std::uint64_t bytesRead = 0;    // bytes of complete lines consumed
        bool operator==(const Stats&) const = default;
    };

    // What the fast reading of a usage line gives.
    struct Fields {
        std::string id;
        Time time;
        std::int64_t tokens = 0;
        bool operator==(const Fields&) const = default;
    };

    // Byte searches over a read-only range.
    struct Bytes {
        // The index of the needle's first occurrence at or after `from`; none in an empty range.
        static std::optional<std::size_t> find(std::string_view needle, std::string_view bytes, std::size_t from = 0);
        // The index of the brace that closes the "{" at `from`, skipping braces inside strings.
        static std::optional<std::size_t> matchingBrace(std::string_view bytes, std::size_t from);
        // The bytes between the end of the needle's first occurrence and the next double quote
        // (escapes are not interpreted), as UTF-8 with ill-formed sequences replaced.
        static std::optional<std::string> stringValue(std::string_view needle, std::string_view bytes);
    };

    const TimeZone* timeZone;  // where a message's time becomes a day key (null: UTC)
    int lookbackDays;                  // files not modified within this many days are left alone
    Time now;

    ClaudeTokenCounter(const TimeZone* timeZone, Time now, int lookbackDays)
        : timeZone(timeZone), lookbackDays(lookbackDays), now(now) {}

    // Reads what was appended to every transcript below `projectsDirectory` (symbolic links in
    // its path resolved) since the ledger's cursors and adds the new messages to the ledger.
    // Files not modified within the look-back are not read and lose their cursors, as do files
    // that are gone. A folder that cannot be listed leaves the ledger as it is. Never fails.
    Stats update(TokenLedger& ledger, const std::filesystem::path& projectsDirectory) const;

    // The transcripts folder of a profile: <real home>/.claude/projects on the tool's default
    // setup, <profile folder>/projects for a profile with a folder of its own.
    static std::filesystem::path projectsDirectory(const Profile& profile, const std::filesystem::path& realHome);

    // An ISO-8601 time with or without fractional seconds.
    static std::optional<Time> parseDate(std::string_view text);

    // The sum of the usage object's "input_tokens", "output_tokens",
    // "cache_creation_input_tokens" and "cache_read_input_tokens"; a missing key or one that is
    // not a number counts 0, fractions are cut off, and values and sum stop at the limits of a
    // 64-bit count.
    static std::int64_t sum(const Json& usage);

    // The id, time and tokens of a usage line in compact JSON, found by byte searches and a parse
    // of the usage object alone; none when the line has another shape.
    static std::optional<Fields> fastFields(std::string_view line);

    // Bytes asked for in one read. Small enough for the bytes to be searched while they are still
    // in the processor's cache; a line longer than this is gathered over several reads.
    static constexpr std::size_t readSize = 256 * 1024;

private:
    static void countLine(std::string_view line, TokenLedger& ledger, DayKey::Formatter& dayFormat);
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ClaudeTokenCounter::Stats> {
    std::size_t operator()(const zumbrel::ClaudeTokenCounter::Stats& s) const noexcept {
        return std::hash<std::int64_t>{}(s.filesScanned) * 31 + std::hash<std::uint64_t>{}(s.bytesRead);
    }
};
