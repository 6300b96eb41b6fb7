#include "core/platform/TimeZone.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/platform/Files.hpp"

namespace zumbrel {

namespace {

using std::chrono::seconds;
using date::sys_seconds;

// The edges of the instants a span can name: far beyond any year the calendar code handles, yet
// far enough from the 64-bit limits that adding an offset can't overflow.
constexpr sys_seconds kFarPast{seconds{-(std::int64_t{1} << 50)}};
constexpr sys_seconds kFarFuture{seconds{std::int64_t{1} << 50}};
// The years a rule is reckoned for; instants beyond them keep the offset of the nearest year.
constexpr int kFirstYear = -30000;
constexpr int kLastYear = 30000;

constexpr std::size_t kLargestZoneFile = 1 << 20;

// --- POSIX TZ rules ---------------------------------------------------------------------------

class RuleReader {
public:
    explicit RuleReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // A zone abbreviation: three or more letters, or "<...>" holding letters, digits, '+' and '-'.
    bool name() {
        if (take('<')) {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && (isAlnum(text_[pos_]) || text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            const std::size_t length = pos_ - start;
            return take('>') && length >= 3;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && isAlpha(text_[pos_])) ++pos_;
        return pos_ - start >= 3;
    }

    // [+-]hh[:mm[:ss]] with hours up to `maxHours`.
    std::optional<seconds> time(int maxHours) {
        const bool negative = take('-');
        if (!negative) take('+');
        const auto hours = number(0, maxHours);
        if (!hours) return std::nullopt;
        std::int64_t total = *hours * 3600;
        if (take(':')) {
            const auto minutes = number(0, 59);
            if (!minutes) return std::nullopt;
            total += *minutes * 60;
            if (take(':')) {
                const auto secs = number(0, 59);
                if (!secs) return std::nullopt;
                total += *secs;
            }
        }
        return seconds{negative ? -total : total};
    }

    std::optional<int> number(int low, int high) {
        const std::size_t start = pos_;
        int value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && pos_ - start < 4) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        if (pos_ == start || value < low || value > high) return std::nullopt;
        return value;
    }

    std::optional<TimeZone::Rule::Change> change() {
        TimeZone::Rule::Change change;
        using Kind = TimeZone::Rule::Day::Kind;
        if (take('J')) {
            const auto n = number(1, 365);
            if (!n) return std::nullopt;
            change.day.kind = Kind::julianNoLeap;
            change.day.number = *n;
        } else if (take('M')) {
            const auto month = number(1, 12);
            if (!month || !take('.')) return std::nullopt;
            const auto week = number(1, 5);
            if (!week || !take('.')) return std::nullopt;
            const auto weekday = number(0, 6);
            if (!weekday) return std::nullopt;
            change.day = {Kind::monthWeek, 0, *month, *week, *weekday};
        } else {
            const auto n = number(0, 365);
            if (!n) return std::nullopt;
            change.day.kind = Kind::dayOfYear;
            change.day.number = *n;
        }
        if (take('/')) {
            const auto time = this->time(167);
            if (!time) return std::nullopt;
            change.time = *time;
        }
        return change;
    }

private:
    static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

date::sys_days dayOf(const TimeZone::Rule::Day& day, date::year year) {
    using Kind = TimeZone::Rule::Day::Kind;
    const date::sys_days first{year / date::January / 1};
    switch (day.kind) {
    case Kind::julianNoLeap:
        // 1-365 never counting 29 February: day 60 is always 1 March.
        return first + date::days{day.number - 1 + (year.is_leap() && day.number >= 60 ? 1 : 0)};
    case Kind::dayOfYear:
        return first + date::days{day.number};
    case Kind::monthWeek: {
        const date::month month{static_cast<unsigned>(day.month)};
        const date::weekday weekday{static_cast<unsigned>(day.weekday)};
        if (day.week == 5) return date::sys_days{year / month / weekday[date::last]};
        return date::sys_days{year / month / weekday[static_cast<unsigned>(day.week)]};
    }
    }
    return first;
}

// --- reading zone files ---------------------------------------------------------------------------

class ZoneFileReader {
public:
    explicit ZoneFileReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    void skip(std::size_t count) {
        need(count);
        pos_ += count;
    }
    std::string_view bytes(std::size_t count) {
        need(count);
        const auto out = bytes_.substr(pos_, count);
        pos_ += count;
        return out;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(bytes(1)[0]); }
    std::uint32_t u32() {
        const auto b = bytes(4);
        std::uint32_t v = 0;
        for (const char c : b) v = (v << 8) | static_cast<std::uint8_t>(c);
        return v;
    }
    std::int64_t i64() {
        const auto b = bytes(8);
        std::uint64_t v = 0;
        for (const char c : b) v = (v << 8) | static_cast<std::uint8_t>(c);
        return static_cast<std::int64_t>(v);
    }
    std::int64_t i32() { return static_cast<std::int32_t>(u32()); }
    std::string_view rest() const { return bytes_.substr(pos_); }

private:
    void need(std::size_t count) const {
        if (count > bytes_.size() - pos_) throw std::invalid_argument("the zone file is cut short");
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

struct Counts {
    std::uint32_t utIndicators, standardIndicators, leaps, transitions, kinds, characters;
};

Counts readHeader(ZoneFileReader& reader, char& version) {
    if (reader.bytes(4) != "TZif") throw std::invalid_argument("not a zone file");
    version = static_cast<char>(reader.u8());
    reader.skip(15);
    Counts counts{};
    counts.utIndicators = reader.u32();
    counts.standardIndicators = reader.u32();
    counts.leaps = reader.u32();
    counts.transitions = reader.u32();
    counts.kinds = reader.u32();
    counts.characters = reader.u32();
    if (counts.kinds == 0 || counts.kinds > 256 || counts.transitions > (1u << 20) || counts.leaps > (1u << 16) ||
        counts.characters > (1u << 16) || counts.utIndicators > counts.kinds || counts.standardIndicators > counts.kinds) {
        throw std::invalid_argument("the zone file's counts are out of range");
    }
    return counts;
}

// A database name: components of letters, digits, '.', '_', '+' and '-' joined by '/', none of
// them "." or "..", nothing absolute.
bool plainZoneName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (const char c : part) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '.' || c == '_' || c == '+' || c == '-';
            if (!allowed) return false;
        }
        start = end + 1;
    }
    return true;
}

std::string databaseFolder() {
    const char* folder = std::getenv("TZDIR");
    return folder != nullptr && *folder == '/' ? folder : "/usr/share/zoneinfo";
}

// Zones read so far, by a key naming where they came from. They are never dropped, so the
// pointers handed out stay valid.
std::mutex cacheMutex;
std::map<std::string, std::unique_ptr<TimeZone>, std::less<>>& cache() {
    static auto* zones = new std::map<std::string, std::unique_ptr<TimeZone>, std::less<>>();
    return *zones;
}

const TimeZone* cached(const std::string& key, const std::function<std::unique_ptr<TimeZone>()>& make) {
    const std::lock_guard lock(cacheMutex);
    auto& zones = cache();
    if (const auto found = zones.find(key); found != zones.end()) return found->second.get();
    std::unique_ptr<TimeZone> zone;
    try {
        zone = make();
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
    if (!zone) return nullptr;
    return zones.emplace(key, std::move(zone)).first->second.get();
}

const TimeZone* zoneFromFile(const std::string& path, std::string name) {
    return cached("file:" + path, [&]() -> std::unique_ptr<TimeZone> {
        const auto bytes = files::readRegularFile(path, kLargestZoneFile);
        if (!bytes) return nullptr;
        return TimeZone::fromZoneFile(std::move(name), *bytes);
    });
}

}  // namespace

// --- rules ---------------------------------------------------------------------------------------

std::optional<TimeZone::Rule> TimeZone::Rule::parse(std::string_view text) {
    RuleReader reader(text);
    Rule rule;
    if (!reader.name()) return std::nullopt;
    // POSIX writes offsets as hours west of UTC.
    const auto standard = reader.time(24);
    if (!standard) return std::nullopt;
    rule.standardOffset = -*standard;
    if (reader.atEnd()) return rule;

    if (!reader.name()) return std::nullopt;
    Daylight daylight{rule.standardOffset + std::chrono::hours{1}, {}, {}};
    if (reader.peek() != ',' && !reader.atEnd()) {
        const auto offset = reader.time(24);
        if (!offset) return std::nullopt;
        daylight.offset = -*offset;
    }
    if (reader.atEnd()) {
        // No dates given: the United States' rule, as the C library assumes.
        daylight.start = {{Day::Kind::monthWeek, 0, 3, 2, 0}, seconds{7200}};
        daylight.end = {{Day::Kind::monthWeek, 0, 11, 1, 0}, seconds{7200}};
    } else {
        if (!reader.take(',')) return std::nullopt;
        const auto start = reader.change();
        if (!start || !reader.take(',')) return std::nullopt;
        const auto end = reader.change();
        if (!end || !reader.atEnd()) return std::nullopt;
        daylight.start = *start;
        daylight.end = *end;
    }
    rule.daylight = daylight;
    return rule;
}

TimeZone::Span TimeZone::Rule::span(sys_seconds instant) const {
    if (!daylight) return {kFarPast, kFarFuture, standardOffset};

    // The changes of the year around the instant and of the years on either side: each year
    // daylight saving starts (a wall time in standard time) and ends (a wall time in daylight
    // time). In the southern hemisphere the end comes first in the year.
    static const sys_seconds first{date::sys_days{date::year{kFirstYear} / date::January / 1}};
    static const sys_seconds last{date::sys_days{date::year{kLastYear} / date::December / 31}};
    const auto local = std::clamp(instant, first, last) + standardOffset;
    const int year = static_cast<int>(date::year_month_day(date::floor<date::days>(local)).year());
    struct Change {
        sys_seconds at;
        bool toDaylight;
    };
    std::vector<Change> changes;
    for (int y = year - 1; y <= year + 1; ++y) {
        const date::year whichYear{y};
        const sys_seconds starts = sys_seconds{dayOf(daylight->start.day, whichYear)} + daylight->start.time - standardOffset;
        const sys_seconds ends = sys_seconds{dayOf(daylight->end.day, whichYear)} + daylight->end.time - daylight->offset;
        if (starts < ends) {
            changes.push_back({starts, true});
            changes.push_back({ends, false});
        } else {
            changes.push_back({ends, false});
            changes.push_back({starts, true});
        }
    }
    // A change at the same instant as the next one lasts no time (daylight saving all year is
    // written as an end at the moment of the next start): only the later one counts.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    std::vector<Change> effective;
    for (const auto& change : changes) {
        if (!effective.empty() && effective.back().at == change.at) effective.pop_back();
        if (!effective.empty() && effective.back().toDaylight == change.toDaylight) continue;
        effective.push_back(change);
    }

    // The last change at or before the instant, and the one after it.
    const auto after = std::upper_bound(effective.begin(), effective.end(), instant,
                                        [](sys_seconds t, const Change& c) { return t < c.at; });
    Span span{kFarPast, after == effective.end() ? kFarFuture : after->at, standardOffset};
    if (after != effective.begin()) {
        const auto& last = *(after - 1);
        span.begin = last.at;
        span.offset = last.toDaylight ? daylight->offset : standardOffset;
    } else if (!effective.empty()) {
        span.offset = effective.front().toDaylight ? standardOffset : daylight->offset;
    }
    return span;
}

// --- zones ---------------------------------------------------------------------------------------

std::unique_ptr<TimeZone> TimeZone::fromZoneFile(std::string name, std::string_view bytes) {
    ZoneFileReader reader(bytes);
    char version = 0;
    Counts counts = readHeader(reader, version);
    bool wide = false;
    if (version >= '2') {
        // Version 2 and later repeat the data with 64-bit times after the 32-bit block.
        reader.skip(std::size_t{counts.transitions} * 5 + std::size_t{counts.kinds} * 6 + counts.characters +
                    std::size_t{counts.leaps} * 8 + counts.standardIndicators + counts.utIndicators);
        counts = readHeader(reader, version);
        wide = true;
    }

    std::unique_ptr<TimeZone> zone(new TimeZone());
    zone->name_ = std::move(name);
    zone->transitions_.reserve(counts.transitions);
    for (std::uint32_t i = 0; i < counts.transitions; ++i) {
        const std::int64_t at = wide ? reader.i64() : reader.i32();
        if (!zone->transitions_.empty() && at <= zone->transitions_.back()) {
            throw std::invalid_argument("the zone file's changes are out of order");
        }
        zone->transitions_.push_back(std::clamp(at, kFarPast.time_since_epoch().count(),
                                                kFarFuture.time_since_epoch().count()));
    }
    for (std::uint32_t i = 0; i < counts.transitions; ++i) {
        const std::uint8_t kind = reader.u8();
        if (kind >= counts.kinds) throw std::invalid_argument("the zone file names an offset it doesn't hold");
        zone->kindAfter_.push_back(kind);
    }
    for (std::uint32_t i = 0; i < counts.kinds; ++i) {
        const std::int64_t offset = reader.i32();
        reader.skip(2);  // daylight-saving flag, abbreviation
        // Offsets are within a day either way.
        if (offset <= -86400 || offset >= 86400) throw std::invalid_argument("the zone file's offset is out of range");
        zone->kinds_.push_back(Kind{static_cast<std::int32_t>(offset)});
    }
    // Abbreviations, leap seconds (only the "right/" zones have any; their few seconds are not
    // applied) and the standard/UT indicators are not needed.
    reader.skip(counts.characters + std::size_t{counts.leaps} * (wide ? 12 : 8) + counts.standardIndicators +
                counts.utIndicators);

    if (wide) {
        // The footer: "\n<rule>\n", the rule possibly empty.
        const auto rest = reader.rest();
        if (rest.size() >= 2 && rest.front() == '\n') {
            const auto close = rest.find('\n', 1);
            if (close == std::string_view::npos) throw std::invalid_argument("the zone file's rule is cut short");
            const auto text = rest.substr(1, close - 1);
            if (!text.empty()) {
                zone->rule_ = Rule::parse(text);
                if (!zone->rule_) throw std::invalid_argument("the zone file's rule can't be read");
            }
        }
    }
    return zone;
}

std::unique_ptr<TimeZone> TimeZone::fromRule(std::string_view text) {
    auto rule = Rule::parse(text);
    if (!rule) throw std::invalid_argument("not a time-zone rule");
    std::unique_ptr<TimeZone> zone(new TimeZone());
    zone->name_ = std::string(text);
    zone->kinds_.push_back(Kind{static_cast<std::int32_t>(rule->standardOffset.count())});
    zone->rule_ = std::move(rule);
    return zone;
}

TimeZone::Span TimeZone::span(sys_seconds instant) const {
    const std::int64_t t = instant.time_since_epoch().count();
    // The file's table covers instants up to its last change; a rule, when there is one, covers
    // every instant after it (all of them when the table is empty).
    if (rule_ && (transitions_.empty() || t >= transitions_.back())) {
        Span span = rule_->span(instant);
        if (!transitions_.empty()) span.begin = std::max(span.begin, sys_seconds{seconds{transitions_.back()}});
        return span;
    }
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), t);
    const auto index = static_cast<std::size_t>(after - transitions_.begin());
    Span span{kFarPast, kFarFuture, seconds{kinds_.front().offset}};
    if (index > 0) {
        span.begin = sys_seconds{seconds{transitions_[index - 1]}};
        span.offset = seconds{kinds_[kindAfter_[index - 1]].offset};
    }
    if (after != transitions_.end()) span.end = sys_seconds{seconds{*after}};
    return span;
}

TimeZone::Moments TimeZone::moments(date::local_seconds wallTime) const {
    // Offsets change at most a few times within a couple of days: the offsets in force a day
    // before, at and a day after the wall time read as UTC are the only ones it can have been
    // written in. Each that gives back the same offset is a moment the wall time names.
    const sys_seconds asUTC{wallTime.time_since_epoch()};
    const seconds day{86400};
    std::vector<seconds> offsets;
    for (const auto probe : {asUTC - day, asUTC, asUTC + day}) {
        const auto offset = this->offset(probe);
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) offsets.push_back(offset);
    }
    std::vector<sys_seconds> found;
    for (const auto offset : offsets) {
        const sys_seconds candidate = asUTC - offset;
        if (this->offset(candidate) == offset) found.push_back(candidate);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    Moments moments;
    if (found.empty()) {
        // Skipped by a change to a larger offset: read with the offset before the change, the
        // wall time falls after it, in the span that starts with the change.
        moments.kind = Moments::Kind::skipped;
        moments.first = moments.second = span(asUTC - offset(asUTC - day)).begin;
    } else {
        moments.kind = found.size() == 1 ? Moments::Kind::unique : Moments::Kind::repeated;
        moments.first = found.front();
        moments.second = found.back();
    }
    return moments;
}

const TimeZone* TimeZone::named(std::string_view name) {
    if (!plainZoneName(name)) return nullptr;
    return zoneFromFile(databaseFolder() + "/" + std::string(name), std::string(name));
}

const TimeZone* TimeZone::current() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view text = tz;
        if (text.front() == ':') text.remove_prefix(1);
        if (!text.empty() && text.front() == '/') {
            if (const auto* zone = zoneFromFile(std::string(text), std::string(text))) return zone;
        } else if (const auto* zone = named(text)) {
            return zone;
        } else if (const auto* ruled = cached("rule:" + std::string(text), [&] { return fromRule(text); })) {
            return ruled;
        }
    }
    // /etc/localtime is usually a link into the database, which gives the zone its name.
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
    if (!error) {
        if (const auto at = target.rfind("zoneinfo/"); at != std::string::npos) {
            if (const auto* zone = named(std::string_view(target).substr(at + 9))) return zone;
        }
    }
    return zoneFromFile("/etc/localtime", "localtime");
}

}  // namespace zumbrel
