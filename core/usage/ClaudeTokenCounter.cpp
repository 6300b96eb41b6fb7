#include "core/usage/ClaudeTokenCounter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "core/model/ToolFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {

namespace {

using Int = std::int64_t;
constexpr Int kMaxInt = std::numeric_limits<Int>::max();
constexpr Int kMinInt = std::numeric_limits<Int>::min();

// The byte patterns the fast reading looks for; they match compact JSON only.
constexpr std::string_view kOutputTokensKey = "\"output_tokens\"";
constexpr std::string_view kUsageObject = "\"usage\":{";
constexpr std::string_view kMessageID = "\"id\":\"msg_";
constexpr std::string_view kRequestID = "\"requestId\":\"";
constexpr std::string_view kTimestamp = "\"timestamp\":\"";

// The four counts that make up a message's tokens, in the order they are added.
constexpr std::array<std::string_view, 4> kTokenKeys = {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                                                        "cache_read_input_tokens"};

Int saturatingAdd(Int a, Int b) {
    Int sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMaxInt : kMinInt;
    return sum;
}

// A JSON number as a count: fractions cut off, values beyond a 64-bit count held at its limits.
Int countOf(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (d >= limit) return kMaxInt;
    if (d < -limit) return kMinInt;
    return static_cast<Int>(std::trunc(d));
}

Int countOf(std::uint64_t u) {
    return u > static_cast<std::uint64_t>(kMaxInt) ? kMaxInt : static_cast<Int>(u);
}

Int countOf(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<Int>();
    if (value.is_number_unsigned()) return countOf(value.get<std::uint64_t>());
    if (value.is_number_float()) return countOf(value.get<double>());
    return 0;
}

int tokenKeyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kTokenKeys.size(); ++i)
        if (kTokenKeys[i] == key) return static_cast<int>(i);
    return -1;
}

// Reads the token counts of a usage object without building it: the same parse and the same
// result as parsing the object and summing its members (a repeated key counts with its last
// value, as in the parsed object), without allocating a tree for every usage line.
class UsageSum {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(0); }
    bool boolean(bool) { return value(0); }
    bool number_integer(number_integer_t v) { return value(v); }
    bool number_unsigned(number_unsigned_t v) { return value(countOf(v)); }
    bool number_float(number_float_t v, const string_t&) { return value(countOf(v)); }
    bool string(string_t&) { return value(0); }
    bool binary(binary_t&) { return value(0); }
    bool start_object(std::size_t) {
        value(0);
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        value(0);
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool key(string_t& key) {
        if (depth_ == 1) slot_ = tokenKeyIndex(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Int total() const {
        Int sum = 0;
        for (Int v : values_) sum = saturatingAdd(sum, v);
        return sum;
    }

private:
    // A member value of the usage object itself (nested values are not counted).
    bool value(Int v) {
        if (depth_ == 1) {
            if (slot_ >= 0) values_[static_cast<std::size_t>(slot_)] = v;
            slot_ = -1;
        }
        return true;
    }

    int depth_ = 0;
    int slot_ = -1;
    std::array<Int, 4> values_{};
};

// The first occurrence of the needle in the bytes, or null.
//
// Nearly every byte of a transcript passes through here, mostly text that is not the needle. On
// x86-64 it compares 16 or 32 positions at a time on three bytes of the needle (the first, the
// middle and the last; for the keys searched here, quotes around a letter or an underscore, which
// rarely line up by chance) and checks only the positions where all three match.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Both versions give the first match found in whole blocks (or null) and how many leading bytes
// they covered; the rest is left to a plain search. Each round reads one block at i, i + middle and
// i + length - 1, all inside the range.
__attribute__((target("avx2"))) std::size_t searchAVX2(const char* bytes, std::size_t size, const char* needle,
                                                       std::size_t length, const char** found) {
    const std::size_t middle = length / 2;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i centre = _mm256_set1_epi8(needle[middle]);
    const __m256i last = _mm256_set1_epi8(needle[length - 1]);
    std::size_t i = 0;
    for (; i + length - 1 + 32 <= size; i += 32) {
        const auto load = [bytes](std::size_t at) __attribute__((target("avx2"))) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        };
        const __m256i hits = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(load(i), first),
                                                               _mm256_cmpeq_epi8(load(i + middle), centre)),
                                              _mm256_cmpeq_epi8(load(i + length - 1), last));
        for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits)); mask; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(bytes + at + 1, needle + 1, length - 2) == 0) {
                *found = bytes + at;
                return i;
            }
        }
    }
    *found = nullptr;
    return i;
}

std::size_t searchSSE2(const char* bytes, std::size_t size, const char* needle, std::size_t length,
                       const char** found) {
    const std::size_t middle = length / 2;
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i centre = _mm_set1_epi8(needle[middle]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    std::size_t i = 0;
    for (; i + length - 1 + 16 <= size; i += 16) {
        const auto load = [bytes](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        };
        const __m128i hits = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(load(i), first), _mm_cmpeq_epi8(load(i + middle), centre)),
            _mm_cmpeq_epi8(load(i + length - 1), last));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(bytes + at + 1, needle + 1, length - 2) == 0) {
                *found = bytes + at;
                return i;
            }
        }
    }
    *found = nullptr;
    return i;
}

bool hasAVX2() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}

#endif

const char* search(const char* bytes, std::size_t size, const char* needle, std::size_t length) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (length >= 3) {
        const char* found = nullptr;
        const std::size_t searched = hasAVX2() ? searchAVX2(bytes, size, needle, length, &found)
                                             : searchSSE2(bytes, size, needle, length, &found);
        if (found) return found;
        bytes += searched;
        size -= searched;
    }
#endif
    return static_cast<const char*>(::memmem(bytes, size, needle, length));
}

// Reads the usual shape of a usage object (plain ASCII keys and texts, whole numbers of up to 18
// digits, shallow nesting) without the general parser, which costs several microseconds per
// object. Everything it accepts is valid JSON read exactly as the general parser reads it; it
// gives up on anything else (escapes, other bytes, fractions, exponents, long numbers, deep
// nesting, errors), and the general parser decides those.
class PlainUsage {
    // Printable ASCII other than the quote and the backslash.
    static constexpr auto kPlainText = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return plain;
    }();

public:
    explicit PlainUsage(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // The tokens of the object at the start of the bytes, which may go on after it.
    std::optional<Int> tokens() {
        std::array<Int, 4> counts{};
        if (!object(1, &counts)) return std::nullopt;
        Int sum = 0;
        for (Int v : counts) sum = saturatingAdd(sum, v);
        return sum;
    }

private:
    static constexpr int kMaxDepth = 32;

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool string(std::string_view* text) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* const start = p_ + 1;
        const char* q = start;
        while (q < end_ && kPlainText[static_cast<unsigned char>(*q)]) ++q;
        if (q == end_ || *q != '"') return false;  // an escape, a control character or another byte
        if (text) *text = std::string_view(start, static_cast<std::size_t>(q - start));
        p_ = q + 1;
        return true;
    }

    bool integer(Int* value) {
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        const char* const digits = p_;
        Int v = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            if (p_ - digits == 18) return false;
            v = v * 10 + (*p_ - '0');
            ++p_;
        }
        const auto count = p_ - digits;
        if (count == 0 || (count > 1 && *digits == '0')) return false;
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        *value = negative ? -v : v;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // One value; `number` receives it when it is a number.
    bool value(int depth, std::optional<Int>* number) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(depth + 1, nullptr);
            case '[': return array(depth + 1);
            case '"': return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: {
                Int v = 0;
                if (!integer(&v)) return false;
                if (number) *number = v;
                return true;
            }
        }
    }

    // An object; at the top (`counts` given) its token members are noted, the last one of a name
    // counting, and a member that is not a number counting 0.
    bool object(int depth, std::array<Int, 4>* counts) {
        if (depth > kMaxDepth || p_ == end_ || *p_ != '{') return false;
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            std::string_view key;
            if (!string(&key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            std::optional<Int> number;
            if (!value(depth, counts ? &number : nullptr)) return false;
            if (counts) {
                if (const int slot = tokenKeyIndex(key); slot >= 0)
                    (*counts)[static_cast<std::size_t>(slot)] = number.value_or(0);
            }
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipSpace();
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!value(depth, nullptr)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipSpace();
        }
    }

    const char* p_;
    const char* const end_;
};

// The tokens of the usage object in `bytes` (from its "{" to its "}"); none when the bytes are not
// one JSON object.
std::optional<Int> usageTokens(std::string_view bytes) {
    if (bytes.empty() || bytes.front() != '{') return std::nullopt;
    UsageSum sum;
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &sum, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return sum.total();
}

// The raw bytes between the needle's first occurrence and the next double quote.
std::optional<std::string_view> rawValueAfter(std::string_view needle, std::string_view bytes) {
    const auto at = ClaudeTokenCounter::Bytes::find(needle, bytes);
    if (!at) return std::nullopt;
    const std::size_t start = *at + needle.size();
    const auto end = ClaudeTokenCounter::Bytes::find("\"", bytes, start);
    if (!end) return std::nullopt;
    return bytes.substr(start, *end - start);
}

std::string textOf(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return unicode::sanitize(bytes);
    return std::string(bytes);
}

void countMalformed(TokenLedger& ledger) {
    ledger.malformedLines = saturatingAdd(ledger.malformedLines, 1);
}

const std::string* textMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// A time from seconds and nanoseconds since 1970, held at the limits of a Time.
Time timeOf(std::int64_t seconds, long nanoseconds) {
    using std::chrono::microseconds;
    Int micros = 0;
    if (__builtin_mul_overflow(seconds, Int{1000000}, &micros)) return seconds > 0 ? Time::max() : Time::min();
    return Time{microseconds{saturatingAdd(micros, nanoseconds / 1000)}};
}

Time modificationTime(const struct stat& st) {
#if defined(__APPLE__)
    return timeOf(st.st_mtimespec.tv_sec, st.st_mtimespec.tv_nsec);
#else
    return timeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
#endif
}

// `now` less `lookbackDays` days of 86,400 seconds, held at the limits of a Time.
Time cutoffOf(Time now, int lookbackDays) {
    Int span = 0;
    if (__builtin_mul_overflow(Int{lookbackDays}, Int{86400} * 1000000, &span))
        return lookbackDays > 0 ? Time::min() : Time::max();
    Int micros = 0;
    if (__builtin_sub_overflow(now.time_since_epoch().count(), span, &micros))
        return span > 0 ? Time::min() : Time::max();
    return Time{std::chrono::microseconds{micros}};
}

bool isTranscriptName(std::string_view name) {
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.ends_with(extension);
}

std::string joined(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Every entry below `root` whose name ends in ".jsonl", hidden ones included, without following
// symbolic links to folders. Folders below the root that cannot be read are passed over; false
// when the root itself cannot be listed.
bool listTranscripts(const std::string& root, std::vector<std::string>& found) {
    std::vector<std::string> folders{root};
    bool first = true;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            if (first) return false;
            continue;
        }
        first = false;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                isFolder = ::lstat(joined(folder, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isFolder) folders.push_back(joined(folder, name));
            else if (isTranscriptName(name)) found.push_back(joined(folder, name));
        }
        ::closedir(dir);
    }
    return true;
}

// The growing buffer of one count, kept across files so that a count of many files allocates once.
class ReadBuffer {
public:
    char* data() { return data_.get(); }
    // Room for `wanted` more bytes after the first `kept`, which are preserved.
    // The buffer at least doubles when it grows, so gathering one very long line stays linear.
    void reserve(std::size_t kept, std::size_t wanted) {
        if (data_ && capacity_ - kept >= wanted) return;
        const std::size_t capacity = std::max(kept + wanted, 2 * capacity_);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (kept) std::memcpy(grown.get(), data_.get(), kept);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

ssize_t readAt(int fd, char* into, std::size_t count, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Reads the file from `offset` to its end in chunks and hands over every complete, non-empty line
// (without its line feed). Gives the offset after the last complete line; a line without its line
// feed yet is left for a later count. A read error ends the reading where it stands.
template <class OnLine>
std::uint64_t readLines(int fd, std::uint64_t offset, ReadBuffer& buffer, OnLine&& onLine, std::uint64_t& bytesRead) {
    std::size_t kept = 0;  // bytes of an incomplete line at the start of the buffer
    std::uint64_t readAtOffset = offset;
    for (;;) {
        buffer.reserve(kept, ClaudeTokenCounter::readSize);
        char* const data = buffer.data();
        const ssize_t n = readAt(fd, data + kept, ClaudeTokenCounter::readSize, readAtOffset);
        if (n <= 0) break;
        readAtOffset += static_cast<std::uint64_t>(n);
        const std::size_t filled = kept + static_cast<std::size_t>(n);

        // The kept bytes hold no line feed, so the search starts in the new ones.
        const char* lineStart = data;
        const char* searchFrom = data + kept;
        const char* const end = data + filled;
        while (const void* found = std::memchr(searchFrom, '\n', static_cast<std::size_t>(end - searchFrom))) {
            const char* const lineEnd = static_cast<const char*>(found);
            if (lineEnd > lineStart) onLine(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)));
            lineStart = lineEnd + 1;
            searchFrom = lineStart;
        }
        const auto consumed = static_cast<std::size_t>(lineStart - data);
        bytesRead += consumed;
        offset += consumed;
        kept = filled - consumed;
        if (consumed && kept) std::memmove(data, lineStart, kept);
    }
    return offset;
}

}  // namespace

// ---- Byte helpers --------------------------------------------------------------------------------

std::optional<std::size_t> ClaudeTokenCounter::Bytes::find(std::string_view needle, std::string_view bytes,
                                                           std::size_t from) {
    if (bytes.empty() || from > bytes.size()) return std::nullopt;
    const char* const at = search(bytes.data() + from, bytes.size() - from, needle.data(), needle.size());
    if (!at) return std::nullopt;
    return static_cast<std::size_t>(at - bytes.data());
}

std::optional<std::size_t> ClaudeTokenCounter::Bytes::matchingBrace(std::string_view bytes, std::size_t from) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 1) return i;
            if (depth > 0) --depth;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeTokenCounter::Bytes::stringValue(std::string_view needle, std::string_view bytes) {
    const auto raw = rawValueAfter(needle, bytes);
    if (!raw) return std::nullopt;
    return textOf(*raw);
}

// ---- Lines ---------------------------------------------------------------------------------------

std::optional<Time> ClaudeTokenCounter::parseDate(std::string_view text) {
    return StoredDate::parse(text);
}

std::int64_t ClaudeTokenCounter::sum(const Json& usage) {
    if (!usage.is_object()) return 0;
    Int total = 0;
    for (std::string_view key : kTokenKeys) {
        const auto found = usage.find(key);
        if (found != usage.end()) total = saturatingAdd(total, countOf(*found));
    }
    return total;
}

std::optional<ClaudeTokenCounter::Fields> ClaudeTokenCounter::fastFields(std::string_view line) {
    const auto usageAt = Bytes::find(kUsageObject, line);
    if (!usageAt) return std::nullopt;
    const std::size_t open = *usageAt + kUsageObject.size() - 1;
    // An object of the usual shape ends at the brace that matches its opening one, so reading it
    // straight from there gives what cutting it out and parsing it gives, in one pass.
    auto tokens = PlainUsage(line.substr(open)).tokens();
    if (!tokens) {
        const auto close = Bytes::matchingBrace(line, open);
        if (!close) return std::nullopt;
        tokens = usageTokens(line.substr(open, *close - open + 1));
        if (!tokens) return std::nullopt;
    }

    std::string id;
    if (const auto messageID = rawValueAfter(kMessageID, line)) {
        id = "msg_" + textOf(*messageID);
    } else if (const auto requestID = rawValueAfter(kRequestID, line)) {
        id = textOf(*requestID);
    } else {
        return std::nullopt;
    }

    const auto timestamp = rawValueAfter(kTimestamp, line);
    if (!timestamp) return std::nullopt;
    // Ill-formed UTF-8 would not parse as a date after replacement either.
    const auto time = parseDate(*timestamp);
    if (!time) return std::nullopt;
    return Fields{std::move(id), *time, *tokens};
}

void ClaudeTokenCounter::countLine(std::string_view line, TokenLedger& ledger, DayKey::Formatter& dayFormat) {
    // Most lines carry no usage at all: a byte search settles them.
    if (!Bytes::find(kOutputTokensKey, line)) {
        if (!(line.front() == '{' && line.back() == '}')) countMalformed(ledger);
        return;
    }

    if (auto fields = fastFields(line)) {
        if (const auto day = dayFormat.format(fields->time)) ledger.record(fields->id, *day, fields->tokens);
        return;
    }

    // Another layout (spaces, other key order): read the whole line.
    const Json parsed = json::parseOrDiscarded(line);
    if (parsed.is_discarded() || !parsed.is_object()) {
        countMalformed(ledger);
        return;
    }
    const auto message = parsed.find("message");
    if (message == parsed.end() || !message->is_object()) return;
    const auto usage = message->find("usage");
    if (usage == message->end() || !usage->is_object()) return;

    const std::string* id = textMember(*message, "id");
    if (!id) id = textMember(parsed, "requestId");
    if (!id) id = textMember(parsed, "uuid");
    if (!id) return;

    const std::string* timestamp = textMember(parsed, "timestamp");
    if (!timestamp) return;
    const auto time = parseDate(*timestamp);
    if (!time) return;
    if (const auto day = dayFormat.format(*time)) ledger.record(*id, *day, sum(*usage));
}

// ---- Counting ------------------------------------------------------------------------------------

std::filesystem::path ClaudeTokenCounter::projectsDirectory(const Profile& profile,
                                                            const std::filesystem::path& realHome) {
    if (const std::string* folder = profile.home.path()) return std::filesystem::path(*folder) / "projects";
    return realHome / *provider::defaultFolderName(Provider::claude) / "projects";
}

ClaudeTokenCounter::Stats ClaudeTokenCounter::update(TokenLedger& ledger,
                                                     const std::filesystem::path& projectsDirectory) const {
    Stats stats;
    std::string root;
    if (char* resolved = ::realpath(projectsDirectory.c_str(), nullptr)) {
        root = resolved;
        std::free(resolved);
    } else {
        return stats;
    }
    std::vector<std::string> transcripts;
    if (!listTranscripts(root, transcripts)) return stats;

    DayKey::Formatter dayFormat(timeZone);
    const Time cutoff = cutoffOf(now, lookbackDays);
    std::map<std::string, TokenLedger::Cursor> visited;
    ReadBuffer buffer;

    for (const std::string& path : transcripts) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (modificationTime(st) < cutoff) continue;

        const auto inode = static_cast<std::uint64_t>(st.st_ino);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::uint64_t start = 0;
        if (const auto known = ledger.cursors.find(path); known != ledger.cursors.end()) {
            if (known->second.inode == inode && size >= known->second.offset) start = known->second.offset;
        }
        TokenLedger::Cursor& cursor = visited[path];
        cursor = {start, inode};
        if (start >= size) continue;

        // Opened without blocking in case the path has become a pipe since it was looked at; the
        // file opened must be the one the cursor names, or nothing is read from it this time.
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) continue;
        struct stat opened;
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            static_cast<std::uint64_t>(opened.st_ino) != inode || opened.st_dev != st.st_dev)
            continue;
        ++stats.filesScanned;
#if defined(POSIX_FADV_SEQUENTIAL)
        ::posix_fadvise(fd.get(), static_cast<off_t>(start), 0, POSIX_FADV_SEQUENTIAL);
#endif
        cursor.offset = readLines(fd.get(), start, buffer, [&](std::string_view line) {
            countLine(line, ledger, dayFormat);
        }, stats.bytesRead);
    }

    ledger.cursors = std::move(visited);
    return stats;
}

}  // namespace zumbrel
