#include "core/providers/claude/ClaudeUsageParser.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

#include "core/model/Slug.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono_literals;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
    return true;
}

// ---- Reset times ----------------------------------------------------------------------------------

// What one format read from a text. Hours are 0 to 23 once am/pm has been applied.
struct Fields {
    unsigned month = 0;  // 1 to 12; 0 when the format has no month
    unsigned day = 0;    // 1 to 31; 0 when the format has no day
    unsigned hour = 0;
    unsigned minute = 0;
};

constexpr std::array<std::string_view, 12> monthNames = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};

// Reads one text with one format. The format knows the pattern letters the reset formats use
// (MMM, d, h, mm, a), quoted literals and other literal characters; a blank in the format stands
// for a run of one or more spaces or tabs. Numbers are read digit by digit with a bound on their
// length, so no text can overflow them.
class FormatReader {
public:
    FormatReader(std::string_view format, std::string_view text) : format_(format), text_(text) {}

    std::optional<Fields> read() {
        std::optional<bool> pm;
        unsigned hour12 = 0;
        bool hasHour = false;
        std::size_t i = 0;
        while (i < format_.size()) {
            const char f = format_[i];
            if (f == '\'') {
                const std::size_t close = format_.find('\'', i + 1);
                const std::string_view literal = format_.substr(i + 1, close - i - 1);
                if (!startsWithIgnoringCase(rest(), literal)) return std::nullopt;
                pos_ += literal.size();
                i = close == std::string_view::npos ? format_.size() : close + 1;
                continue;
            }
            if (isAsciiLetter(f)) {
                std::size_t count = 1;
                while (i + count < format_.size() && format_[i + count] == f) ++count;
                i += count;
                switch (f) {
                    case 'M':
                        if (count != 3 || !readMonth()) return std::nullopt;
                        break;
                    case 'd':
                        if (!readNumber(1, 2, 1, 31, fields_.day)) return std::nullopt;
                        break;
                    case 'h':
                        if (!readNumber(1, 2, 1, 12, hour12)) return std::nullopt;
                        hasHour = true;
                        break;
                    case 'm':
                        if (count != 2 || !readNumber(2, 2, 0, 59, fields_.minute)) return std::nullopt;
                        break;
                    case 'a':
                        pm = readMeridiem();
                        if (!pm) return std::nullopt;
                        break;
                    default:
                        return std::nullopt;  // a pattern letter no reset format uses
                }
                continue;
            }
            if (isBlank(f)) {
                if (pos_ >= text_.size() || !isBlank(text_[pos_])) return std::nullopt;
                skipBlanks();
                ++i;
                continue;
            }
            if (pos_ >= text_.size() || text_[pos_] != f) return std::nullopt;
            ++pos_;
            ++i;
        }
        if (pos_ != text_.size()) return std::nullopt;
        if (hasHour) {
            if (!pm) return std::nullopt;
            fields_.hour = hour12 % 12 + (*pm ? 12 : 0);
        }
        return fields_;
    }

private:
    std::string_view rest() const { return text_.substr(pos_); }

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    }

    // 1 to `maxDigits` ASCII digits (at least `minDigits`) whose value lies in [low, high].
    bool readNumber(std::size_t minDigits, std::size_t maxDigits, unsigned low, unsigned high, unsigned& out) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (digits < maxDigits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        if (digits < minDigits || value < low || value > high) return false;
        out = value;
        return true;
    }

    // An English month name, whole or its first three letters, in any letter case.
    bool readMonth() {
        for (std::size_t m = 0; m < monthNames.size(); ++m) {
            for (const std::string_view name : {monthNames[m], monthNames[m].substr(0, 3)}) {
                if (!startsWithIgnoringCase(rest(), name)) continue;
                const std::size_t after = pos_ + name.size();
                // "Mayday" is not May: the name must not run on into further letters.
                if (after < text_.size() && isAsciiLetter(text_[after])) continue;
                pos_ = after;
                fields_.month = static_cast<unsigned>(m + 1);
                return true;
            }
        }
        return false;
    }

    // "am" or "pm" in any letter case, optionally after blanks; true for pm.
    std::optional<bool> readMeridiem() {
        skipBlanks();
        if (startsWithIgnoringCase(rest(), "am")) {
            pos_ += 2;
            return false;
        }
        if (startsWithIgnoringCase(rest(), "pm")) {
            pos_ += 2;
            return true;
        }
        return std::nullopt;
    }

    std::string_view format_;
    std::string_view text_;
    std::size_t pos_ = 0;
    Fields fields_;
};

// The moment a wall time of `zone` names. A wall time that a clock change skips becomes the first
// moment after the skipped span; a wall time that occurs twice is its first occurrence.
Time instantOf(const TimeZone& zone, date::local_seconds local) {
    // Skipped: the instant the clocks moved; repeated: the earlier one.
    return Time(zone.moments(local).first);
}

date::local_seconds wallTime(date::local_days day, const Fields& fields) {
    return day + std::chrono::hours(fields.hour) + std::chrono::minutes(fields.minute);
}

// ---- Limit lines ----------------------------------------------------------------------------------

// Groups of the line pattern, in the order they open.
constexpr std::size_t labelGroup = 1;
constexpr std::size_t percentGroup = 2;
constexpr std::size_t whenGroup = 3;
constexpr std::size_t zoneGroup = 4;

// The percentage accepts ASCII digits only ([0-9] rather than \d, which in Unicode mode would also
// take digits of other scripts that the number reading below does not know).
const Regex& linePattern() {
    static const Regex pattern(
        R"(^(?<label>Current [^:]+): (?<pct>[0-9]+(?:\.[0-9]+)?)% used)"
        R"((?: \x{00B7} resets (?<when>.+?) \((?<zone>[A-Za-z0-9_+\-]+(?:/[A-Za-z0-9_+\-]+){0,2})\))?$)");
    return pattern;
}

const Regex& modelWeekPattern() {
    static const Regex pattern(R"(^Current week \((?<model>.+)\)$)");
    return pattern;
}

// The matched percentage ("12", "12.5", or any run of digits) as a fraction clamped to 0...1. The
// number is bounded before it is converted: 1,000 % and more is simply full, and only the first
// fifteen fraction digits count, so neither a huge nor a long number can overflow or underflow.
double usedFractionOf(std::string_view number) {
    const std::size_t dot = number.find('.');
    std::string_view whole = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
    const std::size_t firstSignificant = whole.find_first_not_of('0');
    whole = firstSignificant == std::string_view::npos ? std::string_view() : whole.substr(firstSignificant);
    if (whole.size() > 3) return 1.0;

    const std::string bounded = std::string(whole.empty() ? "0" : whole) + "." +
                                std::string(fraction.empty() ? "0" : fraction.substr(0, 15));
    double percent = 0;
    const auto [end, error] = std::from_chars(bounded.data(), bounded.data() + bounded.size(), percent);
    if (error != std::errc() || end != bounded.data() + bounded.size()) return 0.0;
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

std::string upperFirst(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

struct Classification {
    std::string id;
    LimitWindow::Kind kind;
    std::optional<double> duration;
};

constexpr double fiveHours = 18'000;
constexpr double oneWeek = 604'800;
constexpr std::string_view currentPrefix = "Current ";

Classification classify(const std::string& label) {
    if (label == "Current session") return {"session", LimitWindow::Kind::shortWindow, fiveHours};
    if (label == "Current week (all models)") return {"week-all", LimitWindow::Kind::longWindow, oneWeek};
    if (const auto model = modelWeekPattern().search(label))
        return {"week-" + Slug::make(*model->groups[1]), LimitWindow::Kind::model, oneWeek};
    return {Slug::make(std::string_view(label).substr(currentPrefix.size())), LimitWindow::Kind::model, std::nullopt};
}

std::string displayLabel(const std::string& label) {
    if (label == "Current session") return "Session";
    if (label == "Current week (all models)") return "Week";
    // Both the model weeks and any other limit are shown without "Current ".
    return upperFirst(label.substr(currentPrefix.size()));
}

}  // namespace

// ---- ClaudeDates ------------------------------------------------------------------------------------

std::optional<Time> ClaudeDates::resetDate(std::string_view text, const TimeZone& zone, Time now) {
    const std::string_view trimmed = trimBlanks(text);
    const date::local_days today = date::floor<date::days>(zone.toLocal(now));
    const date::year thisYear = date::year_month_day(today).year();

    for (const std::string_view format : dateFormats) {
        const auto fields = FormatReader(format, trimmed).read();
        if (!fields) continue;
        const auto inYear = [&](date::year year) -> std::optional<Time> {
            const date::year_month_day day = year / date::month(fields->month) / date::day(fields->day);
            if (!day.ok()) return std::nullopt;  // 29 February outside a leap year, 31 April, ...
            return instantOf(zone, wallTime(date::local_days(day), *fields));
        };
        const auto current = inYear(thisYear);
        if (current && *current >= now - 24h) return current;
        // More than a day ago (or a day this year lacks): the report means the next year.
        return inYear(thisYear + date::years(1));
    }

    for (const std::string_view format : timeFormats) {
        const auto fields = FormatReader(format, trimmed).read();
        if (!fields) continue;
        const Time sameDay = instantOf(zone, wallTime(today, *fields));
        if (sameDay > now) return sameDay;
        return instantOf(zone, wallTime(today + date::days(1), *fields));
    }
    return std::nullopt;
}

// ---- ClaudeUsageParser ------------------------------------------------------------------------------

const std::set<std::string>& ClaudeUsageParser::requiredWindows() {
    static const std::set<std::string> required = {"week-all"};
    return required;
}

std::optional<LimitWindow> ClaudeUsageParser::window(std::string_view line, Time now) {
    const std::string_view trimmed = trimBlanks(line);
    std::optional<RegexMatch> match;
    try {
        match = linePattern().search(trimmed);
    } catch (const RegexError&) {
        return std::nullopt;  // the engine gave up on a pathological line
    }
    if (!match) return std::nullopt;

    const std::string& label = *match->groups[labelGroup];
    const double used = usedFractionOf(*match->groups[percentGroup]);

    std::optional<Time> resetsAt;
    if (match->groups[zoneGroup]) {
        const TimeZone* zone = TimeZone::named(*match->groups[zoneGroup]);
        if (zone == nullptr) return std::nullopt;  // not a zone of the time-zone database
        resetsAt = ClaudeDates::resetDate(*match->groups[whenGroup], *zone, now);
        if (!resetsAt) return std::nullopt;
    }

    Classification classified = classify(label);
    return LimitWindow::make(std::move(classified.id), std::nullopt, displayLabel(label), used, resetsAt,
                             classified.duration, classified.kind);
}

ClaudeUsageParser::Outcome ClaudeUsageParser::parse(std::string_view text, Time now) {
    std::vector<LimitWindow> windows;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimBlanks(text.substr(start, end - start));
        start = end + 1;

        const bool isLimitLine = (line.starts_with(currentPrefix) && line.find(':') != std::string_view::npos) ||
                                 line.find("% used") != std::string_view::npos;
        if (!isLimitLine) continue;
        auto window = ClaudeUsageParser::window(line, now);
        if (!window) return Outcome::failure("Unrecognized limit line: " + std::string(line));
        windows.push_back(std::move(*window));
    }

    std::string missing;
    for (const std::string& id : requiredWindows()) {  // a set: ascending
        const bool present =
            std::any_of(windows.begin(), windows.end(), [&](const LimitWindow& w) { return w.id == id; });
        if (present) continue;
        if (!missing.empty()) missing += ", ";
        missing += id;
    }
    if (!missing.empty()) return Outcome::failure("Missing required limit(s): " + missing);
    return Outcome::parsed(std::move(windows));
}

}  // namespace zumbrel
