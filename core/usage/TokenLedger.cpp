#include "core/usage/TokenLedger.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <set>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono;

// The calendar's range: instants outside it have no day key. Far inside what both the time zone
// library and a microsecond time point can hold.
const sys_seconds kEarliest = date::sys_days{date::year{-30000} / date::January / 1};
const sys_seconds kLatest = date::sys_days{date::year{30000} / date::January / 1};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

std::string keyOf(date::sys_days day) {
    const date::year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

// Where an instant lies in the zone: its local calendar day, and the span of instants around it
// that have the same day and the same offset from UTC.
struct Placement {
    date::sys_days localDay;
    sys_seconds from;
    sys_seconds until;
};

std::optional<Placement> place(Time t, const TimeZone* zone) {
    const sys_seconds instant = floor<seconds>(t);
    if (instant < kEarliest || instant >= kLatest) return std::nullopt;
    seconds offset{0};
    sys_seconds spanFrom = kEarliest;
    sys_seconds spanUntil = kLatest;
    if (zone) {
        const TimeZone::Span info = zone->span(instant);
        offset = info.offset;
        spanFrom = std::max(info.begin, kEarliest);
        spanUntil = std::min(info.end, kLatest);
    }
    // The local wall-clock day, written as if it were a UTC day.
    const date::sys_days localDay = date::floor<date::days>(instant + offset);
    const sys_seconds dayStart = sys_seconds{localDay} - offset;
    return Placement{localDay, std::max(spanFrom, dayStart), std::min(spanUntil, dayStart + date::days{1})};
}

// Cursors are keyed by file paths, which are bytes; JSON text holds UTF-8 only, and a key that is not
// UTF-8 would be stored with U+FFFD in place of its stray bytes and so never match its file again.
// Such a key is stored behind this marker, which no absolute path starts with, with "%" and every
// byte that is not part of a well-formed UTF-8 sequence written as "%XX". Every other key is
// stored as it is, as it always was.
constexpr std::string_view kBytesKey = "bytes:";

std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string storedKey(const std::string& path) {
    // A UTF-8 path that happens to start with the marker is escaped too, so it reads back as itself.
    if (!path.starts_with(kBytesKey) && unicode::isValid(path)) return path;
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string_view bytes = path;
    std::string key(kBytesKey);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = sequenceLength(byte);
        const bool plain = byte < 0x80 ? byte != '%'
                                       : length > 1 && unicode::isValid(bytes.substr(i, length));
        if (plain) {
            key.append(bytes.substr(i, length));
            i += length;
        } else {
            key += '%';
            key += hex[byte >> 4];
            key += hex[byte & 0xF];
            ++i;
        }
    }
    return key;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The path of a stored key. A marked key whose escapes are broken stays as it is: it matches no
// file and is dropped by the next count, which is all a damaged cursor deserves.
std::string pathOf(const std::string& key) {
    if (!key.starts_with(kBytesKey)) return key;
    std::string path;
    for (std::size_t i = kBytesKey.size(); i < key.size(); ++i) {
        if (key[i] != '%') {
            path += key[i];
            continue;
        }
        const int high = i + 2 < key.size() ? hexValue(key[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(key[i + 2]) : -1;
        if (low < 0) return key;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

}  // namespace

std::optional<std::string> DayKey::Formatter::format(Time t) {
    const std::int64_t secs = floor<seconds>(t).time_since_epoch().count();
    if (cached_ && secs >= from_ && secs < until_) return key_;
    const auto placement = place(t, zone_);
    if (!placement) return std::nullopt;
    key_ = keyOf(placement->localDay);
    from_ = placement->from.time_since_epoch().count();
    until_ = placement->until.time_since_epoch().count();
    cached_ = true;
    return key_;
}

std::vector<std::string> DayKey::lastDays(int count, Time now, const TimeZone* zone) {
    std::vector<std::string> keys;
    if (count <= 0) return keys;
    const auto placement = place(now, zone);
    if (!placement) return keys;
    const date::sys_days earliestDay = date::floor<date::days>(kEarliest);
    keys.reserve(static_cast<std::size_t>(std::min(count, 1024)));
    for (int i = 0; i < count; ++i) {
        const date::sys_days day = placement->localDay - date::days{i};
        if (day < earliestDay) break;  // every later day lies further outside
        keys.push_back(keyOf(day));
    }
    return keys;
}

void TokenLedger::record(const std::string& id, const std::string& day, std::int64_t tokens) {
    auto known = seen.find(id);
    if (known != seen.end()) {
        if (known->second.tokens >= tokens) return;
        const std::int64_t increase = saturatingSub(tokens, known->second.tokens);
        std::int64_t& total = days[known->second.day];
        total = saturatingAdd(total, increase);
        known->second.tokens = tokens;
        return;
    }
    if (tokens <= 0) return;
    std::int64_t& total = days[day];
    total = saturatingAdd(total, tokens);
    seen.emplace(id, Seen{day, tokens});
}

void TokenLedger::prune(Time now, const TimeZone* zone, int keepDays) {
    const auto list = DayKey::lastDays(keepDays, now, zone);
    const std::set<std::string> keys(list.begin(), list.end());
    std::erase_if(days, [&](const auto& entry) { return !keys.contains(entry.first); });
    std::erase_if(seen, [&](const auto& entry) { return !keys.contains(entry.second.day); });
}

TokenTotals TokenLedger::totals(Time now, const TimeZone* zone, TokenTotals::Scope scope) const {
    TokenTotals totals;
    totals.scope = scope;
    const auto keys = DayKey::lastDays(7, now, zone);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = days.find(keys[i]);
        if (found == days.end()) continue;
        if (i == 0) totals.today = found->second;
        totals.last7Days = saturatingAdd(totals.last7Days, found->second);
    }
    return totals;
}

JSONDocument<TokenLedger> TokenLedger::document(const StateStore& store, const ProfileID& id) {
    return store.document<TokenLedger>(store.paths().perProfileName("tokens-", id), [] { return TokenLedger{}; });
}

JSONDocument<TokenLedger> TokenLedger::sharedDocument(const StateStore& store) {
    return store.document<TokenLedger>("tokens-hub-claude", [] { return TokenLedger{}; });
}

void to_json(Json& j, const TokenLedger::Cursor& v) {
    j = Json::object();
    json::put(j, "offset", v.offset);
    json::put(j, "inode", v.inode);
}

void from_json(const Json& j, TokenLedger::Cursor& v) {
    v.offset = json::required<std::uint64_t>(j, "offset");
    v.inode = json::required<std::uint64_t>(j, "inode");
}

void to_json(Json& j, const TokenLedger::Seen& v) {
    j = Json::object();
    json::put(j, "day", v.day);
    json::put(j, "tokens", v.tokens);
}

void from_json(const Json& j, TokenLedger::Seen& v) {
    v.day = json::required<std::string>(j, "day");
    v.tokens = json::required<std::int64_t>(j, "tokens");
}

void to_json(Json& j, const TokenLedger& v) {
    j = Json::object();
    Json cursors = Json::object();
    for (const auto& [path, cursor] : v.cursors) cursors[storedKey(path)] = json::encode(cursor);
    j["cursors"] = std::move(cursors);
    json::put(j, "seen", v.seen);
    json::put(j, "days", v.days);
    json::put(j, "malformedLines", v.malformedLines);
}

void from_json(const Json& j, TokenLedger& v) {
    v.cursors.clear();
    for (auto& [key, cursor] : json::required<std::map<std::string, TokenLedger::Cursor>>(j, "cursors"))
        v.cursors.insert_or_assign(pathOf(key), cursor);
    v.seen = json::required<std::map<std::string, TokenLedger::Seen>>(j, "seen");
    v.days = json::required<std::map<std::string, std::int64_t>>(j, "days");
    v.malformedLines = json::required<std::int64_t>(j, "malformedLines");
}

}  // namespace zumbrel

namespace {

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<zumbrel::TokenLedger::Cursor>::operator()(const zumbrel::TokenLedger::Cursor& c) const noexcept {
    std::size_t seed = std::hash<std::uint64_t>{}(c.offset);
    combine(seed, std::hash<std::uint64_t>{}(c.inode));
    return seed;
}

std::size_t std::hash<zumbrel::TokenLedger::Seen>::operator()(const zumbrel::TokenLedger::Seen& s) const noexcept {
    std::size_t seed = std::hash<std::string>{}(s.day);
    combine(seed, std::hash<std::int64_t>{}(s.tokens));
    return seed;
}

std::size_t std::hash<zumbrel::TokenLedger>::operator()(const zumbrel::TokenLedger& ledger) const noexcept {
    std::size_t seed = 0;
    for (const auto& [path, cursor] : ledger.cursors) {
        combine(seed, std::hash<std::string>{}(path));
        combine(seed, std::hash<zumbrel::TokenLedger::Cursor>{}(cursor));
    }
    for (const auto& [id, entry] : ledger.seen) {
        combine(seed, std::hash<std::string>{}(id));
        combine(seed, std::hash<zumbrel::TokenLedger::Seen>{}(entry));
    }
    for (const auto& [day, tokens] : ledger.days) {
        combine(seed, std::hash<std::string>{}(day));
        combine(seed, std::hash<std::int64_t>{}(tokens));
    }
    combine(seed, std::hash<std::int64_t>{}(ledger.malformedLines));
    return seed;
}
