/*
 * Holds the rules for the result of polling an account and its conversion to and from JSON.
 * LimitWindow::make bounds the measured share, tightest picks the window that limits the account,
 * and a snapshot answers two separate questions: status says how far its figures can be relied on,
 * pollIsDue whether to ask the tool again. The first counts age from fetchedAt, the second from
 * lastPoll, which a failed attempt moves forward. The methods that change a snapshot return a copy
 * and leave the original untouched. PlanName at the end only formats plan names for display.
 */
#include "core/model/Usage.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "core/platform/Unicode.hpp"
#include "core/support/Redaction.hpp"

namespace zumbrel {

// ---- LimitWindow -------------------------------------------------------------------------------

LimitWindow LimitWindow::make(std::string id, std::optional<std::string> group, std::string label,
                              double usedFraction, std::optional<Time> resetsAt, std::optional<double> duration,
                              Kind kind) {
    // Written so that a NaN from a tool becomes 0 as well: a NaN would make the whole snapshots
    // document impossible to write.
    double clamped = usedFraction;
    // The negated comparison is what catches NaN, since every ordered comparison with NaN is
    // false; clamped <= 0 would let it through. An input of 1.2 becomes 1 and -0.1 becomes 0.
    if (!(clamped > 0)) clamped = 0;
    else if (clamped > 1) clamped = 1;
    return LimitWindow{std::move(id), std::move(group), std::move(label), clamped, resetsAt, duration, kind};
}

void to_json(Json& j, const LimitWindow& v) {
    j = Json::object();
    json::put(j, "id", v.id);
    json::putOptional(j, "group", v.group);
    json::put(j, "label", v.label);
    json::put(j, "usedFraction", v.usedFraction);
    json::putOptional(j, "resetsAt", v.resetsAt);
    json::putOptional(j, "duration", v.duration);
    json::put(j, "kind", v.kind);
}

void from_json(const Json& j, LimitWindow& v) {
    // The stored fraction is taken as it stands, without clamping.
    v.id = json::required<std::string>(j, "id");
    v.group = json::optional<std::string>(j, "group");
    v.label = json::required<std::string>(j, "label");
    // A stored 1.2 therefore yields a remaining share of about -0.2, and tightest compares it in
    // that form.
    v.usedFraction = json::required<double>(j, "usedFraction");
    v.resetsAt = json::optional<Time>(j, "resetsAt");
    v.duration = json::optional<double>(j, "duration");
    v.kind = json::required<LimitWindow::Kind>(j, "kind");
}

std::vector<LimitWindow> accountWindows(const std::vector<LimitWindow>& windows) {
    std::vector<LimitWindow> out;
    out.reserve(windows.size());
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(out),
                 [](const LimitWindow& w) { return w.kind != LimitWindow::Kind::model; });
    return out;
}

// Takes the minimum within a group and the maximum across groups. With group A at 0.9 and 0.2 used
// and group B at 0.5 used, A is represented by its window with about 0.1 left and B by the one
// with 0.5 left, so B's window is returned.
std::optional<LimitWindow> tightest(const std::vector<LimitWindow>& windows) {
    // Per group (windows without a group share the empty key), the index of its least remaining
    // window, the earliest of equal ones; groups in the order they first appear.
    std::vector<std::pair<std::string, size_t>> perGroup;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        if (w.kind == LimitWindow::Kind::model) continue;
        const std::string key = w.group.value_or("");
        auto it = std::find_if(perGroup.begin(), perGroup.end(), [&](const auto& g) { return g.first == key; });
        // The strict comparison keeps the earlier window when two of a group have the same
        // remaining share.
        if (it == perGroup.end()) perGroup.emplace_back(key, i);
        else if (w.remainingFraction() < windows[it->second].remainingFraction()) it->second = i;
    }
    if (perGroup.empty()) return std::nullopt;

    // The account is bounded by its loosest group. Of groups with equal remaining shares, the one
    // whose window comes first in the list wins.
    std::optional<size_t> best;
    for (const auto& [key, index] : perGroup) {
        if (!best) {
            best = index;
            continue;
        }
        const double r = windows[index].remainingFraction();
        const double b = windows[*best].remainingFraction();
        // The index test is needed because groups are visited by first appearance, not by the
        // position of their chosen window. For A with 0.5 left, B with 0.25 and A again with 0.25,
        // A stands at index 2 and B at index 1, so B wins the tie although A is visited first.
        if (r > b || (r == b && index < *best)) best = index;
    }
    // best is set here, because the case without any account window has already returned and the
    // first group always fills it.
    return windows[*best];
}

// ---- UsageExtra --------------------------------------------------------------------------------

void to_json(Json& j, const UsageExtra& v) {
    // Writes the active alternative under a case name. from_json selects the alternative by the
    // same names, so a name has to change in both functions, and data stored under the old one
    // would no longer match.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            Json payload = Json::object();
            if constexpr (std::is_same_v<C, UsageExtra::Credits>) {
                json::put(payload, "balance", c.balance);
                json::put(payload, "unlimited", c.unlimited);
                j = json::caseObject("credits", std::move(payload));
            } else if constexpr (std::is_same_v<C, UsageExtra::ResetCredits>) {
                json::put(payload, "available", c.available);
                j = json::caseObject("resetCredits", std::move(payload));
            } else {
                // Only LimitBucket is left for this branch; a further alternative of the variant
                // needs its own branch before it.
                json::put(payload, "id", c.id);
                json::putOptional(payload, "name", c.name);
                j = json::caseObject("limitBucket", std::move(payload));
            }
        },
        v.value);
}

void from_json(const Json& j, UsageExtra& v) {
    const auto c = json::singleCase(j);
    json::at(c.name, [&] {
        if (c.name == "credits") {
            v.value = UsageExtra::Credits{json::required<std::string>(c.payload, "balance"),
                                          json::required<bool>(c.payload, "unlimited")};
        } else if (c.name == "resetCredits") {
            v.value = UsageExtra::ResetCredits{json::required<long long>(c.payload, "available")};
        } else if (c.name == "limitBucket") {
            v.value = UsageExtra::LimitBucket{json::required<std::string>(c.payload, "id"),
                                              json::optional<std::string>(c.payload, "name")};
        } else {
            json::unknownCase("UsageExtra", c.name);
        }
    });
}

// ---- TokenTotals -------------------------------------------------------------------------------

void to_json(Json& j, const TokenTotals& v) {
    j = Json::object();
    json::put(j, "today", v.today);
    json::put(j, "last7Days", v.last7Days);
    json::put(j, "scope", v.scope);
}

void from_json(const Json& j, TokenTotals& v) {
    v.today = json::required<long long>(j, "today");
    v.last7Days = json::required<long long>(j, "last7Days");
    v.scope = json::required<TokenTotals::Scope>(j, "scope");
}

// ---- FetchOutcome ------------------------------------------------------------------------------

void to_json(Json& j, const FetchOutcome& v) {
    // The case name alone carries Ok and LoggedOut; only the other two alternatives fill the
    // payload. The names must agree with those compared in from_json.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            Json payload = Json::object();
            if constexpr (std::is_same_v<C, FetchOutcome::Ok>) {
                j = json::caseObject("ok");
            } else if constexpr (std::is_same_v<C, FetchOutcome::LoggedOut>) {
                j = json::caseObject("loggedOut");
            } else if constexpr (std::is_same_v<C, FetchOutcome::Unavailable>) {
                json::put(payload, "reason", c.reason);
                json::putOptional(payload, "raw", c.raw);
                j = json::caseObject("unavailable", std::move(payload));
            } else {
                json::put(payload, "source", c.source);
                j = json::caseObject("apiKey", std::move(payload));
            }
        },
        v.value);
}

void from_json(const Json& j, FetchOutcome& v) {
    const auto c = json::singleCase(j);
    json::at(c.name, [&] {
        if (c.name == "ok") {
            json::object(c.payload);
            v = FetchOutcome::ok();
        } else if (c.name == "loggedOut") {
            json::object(c.payload);
            v = FetchOutcome::loggedOut();
        } else if (c.name == "unavailable") {
            v = FetchOutcome::unavailable(json::required<std::string>(c.payload, "reason"),
                                          json::optional<std::string>(c.payload, "raw"));
        } else if (c.name == "apiKey") {
            v = FetchOutcome::apiKey(json::required<std::string>(c.payload, "source"));
        } else {
            json::unknownCase("FetchOutcome", c.name);
        }
    });
}

// ---- UsageSnapshot -----------------------------------------------------------------------------

UsageStatus UsageSnapshot::status(Time now, double staleAfter) const {
    // The outcome is judged before any time: a snapshot that ended logged out, unavailable or with
    // an API key reports that even if its kept windows have reset or grown old. UsageStatus reuses
    // these three outcome types, so the alternative is copied over unchanged.
    if (const auto* o = std::get_if<FetchOutcome::LoggedOut>(&outcome.value)) return {*o};
    if (const auto* o = std::get_if<FetchOutcome::Unavailable>(&outcome.value)) return {*o};
    if (const auto* o = std::get_if<FetchOutcome::ApiKey>(&outcome.value)) return {*o};

    // A window that has reset since it was measured makes the figures out of date, however
    // recent; per-model windows do not bound the account and never do.
    for (const auto& w : windows)
        if (w.kind != LimitWindow::Kind::model && w.resetsAt && *w.resetsAt <= now)
            return {UsageStatus::NeedsRefresh{}};
    // Age counts from the measurement, not from a later failed attempt.
    if (durationSeconds(now - fetchedAt) > staleAfter) return {UsageStatus::Stale{}};
    // Reached only with an Ok outcome, no account window past its reset, and an age of at most
    // staleAfter; an age exactly equal to the limit is still Ok.
    return {UsageStatus::Ok{}};
}

// Measures from the last attempt, failed or not, so a failure also waits out the interval. With
// every at 300, a poll is due once 300 seconds have passed, and at 299 only if an account window
// has reset in between.
bool UsageSnapshot::pollIsDue(Time now, double every) const {
    const Duration elapsed = now - lastPoll();
    // Without this test a clock set back by an hour would hold off polling until it had caught up
    // with the last poll and the interval had passed as well.
    if (elapsed < Duration::zero()) return true;  // the clock went back
    if (every <= durationSeconds(elapsed)) return true;
    return resetSinceLastPoll(now);
}

// Looks for a reset after the last poll and up to now, so one reset brings a poll forward only
// once. With a poll at 10:00 and a reset at 10:03 this is true at 10:04; after an attempt at
// 10:04, even a failed one, it is false. status may go on reporting NeedsRefresh, as it compares
// the reset with now alone.
bool UsageSnapshot::resetSinceLastPoll(Time now) const {
    const Time last = lastPoll();
    return std::any_of(windows.begin(), windows.end(), [&](const LimitWindow& w) {
        return w.kind != LimitWindow::Kind::model && w.resetsAt && *w.resetsAt > last && *w.resetsAt <= now;
    });
}

UsageSnapshot UsageSnapshot::with(std::optional<TokenTotals> newTokens,
                                  std::optional<std::map<std::string, double>> newBurnRates) const {
    // An absent argument means keep, so this method can't clear tokens or burn rates that are
    // already there.
    UsageSnapshot copy = *this;
    if (newTokens) copy.tokens = std::move(newTokens);
    if (newBurnRates) copy.burnRates = std::move(newBurnRates);
    return copy;
}

// fetchedAt stays as it was, so the kept windows go on ageing from their real measurement, while
// attemptedAt moves lastPoll to the failed attempt and spaces the next poll from there.
UsageSnapshot UsageSnapshot::keepingMeasurement(FetchOutcome newOutcome, std::string error, Time at) const {
    UsageSnapshot copy = *this;
    copy.outcome = std::move(newOutcome);
    copy.lastError = std::move(error);
    copy.attemptedAt = at;
    return copy;
}

UsageSnapshot UsageSnapshot::redacted() const {
    UsageSnapshot copy = *this;
    if (copy.lastError) copy.lastError = Redaction::clean(*copy.lastError);
    // The pointer leads into the copy's own variant, so the texts are replaced in place and the
    // alternative stays the same. Ok and LoggedOut hold no text and need no branch.
    if (auto* o = std::get_if<FetchOutcome::Unavailable>(&copy.outcome.value)) {
        o->reason = Redaction::clean(o->reason);
        if (o->raw) o->raw = Redaction::clean(*o->raw);
    } else if (auto* o = std::get_if<FetchOutcome::ApiKey>(&copy.outcome.value)) {
        o->source = Redaction::source(o->source);
    }
    return copy;
}

void to_json(Json& j, const UsageSnapshot& v) {
    j = Json::object();
    json::put(j, "profileID", v.profileID);
    json::put(j, "fetchedAt", v.fetchedAt);
    json::putOptional(j, "identity", v.identity);
    json::put(j, "windows", v.windows);
    json::put(j, "extras", v.extras);
    json::putOptional(j, "tokens", v.tokens);
    json::put(j, "outcome", v.outcome);
    json::putOptional(j, "lastError", v.lastError);
    json::putOptional(j, "burnRates", v.burnRates);
    json::putOptional(j, "attemptedAt", v.attemptedAt);
}

// Members are assigned one after another, so if a read throws, v is left with the earlier members
// already replaced.
void from_json(const Json& j, UsageSnapshot& v) {
    v.profileID = json::required<ProfileID>(j, "profileID");
    v.fetchedAt = json::required<Time>(j, "fetchedAt");
    v.identity = json::optional<Identity>(j, "identity");
    v.windows = json::required<std::vector<LimitWindow>>(j, "windows");
    v.extras = json::required<std::vector<UsageExtra>>(j, "extras");
    v.tokens = json::optional<TokenTotals>(j, "tokens");
    v.outcome = json::required<FetchOutcome>(j, "outcome");
    v.lastError = json::optional<std::string>(j, "lastError");
    v.burnRates = json::optional<std::map<std::string, double>>(j, "burnRates");
    v.attemptedAt = json::optional<Time>(j, "attemptedAt");
}

// ---- PlanName ----------------------------------------------------------------------------------

namespace {

// Compares bytes with ASCII a to z, so a word with an accented letter in UTF-8 fails and keeps its
// spelling. An empty word would pass, but display never stores one.
bool isLowerCaseWord(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// Splits at underscores, dashes and spaces, then joins the words with single spaces, so repeated
// or outer separators vanish.
std::string PlanName::display(std::string_view plan) {
    std::vector<std::string> words;
    std::string current;
    for (char c : plan) {
        if (c == '_' || c == '-' || c == ' ') {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    // An empty plan, or one made only of separators such as "--", comes back as it was given.
    if (words.empty()) return std::string(plan);

    // A leading "self serve" is dropped when words follow it; alone it is the whole name and stays.
    size_t first = 0;
    // More than two words are required, so "self_serve" gives "Self Serve" while "self_serve_pro"
    // starts at index 2 and gives "Pro".
    if (words.size() > 2 && unicode::equalsIgnoringCase(words[0], "self") &&
        unicode::equalsIgnoringCase(words[1], "serve"))
        first = 2;

    std::string out;
    for (size_t i = first; i < words.size(); ++i) {
        std::string word = words[i];
        // Only all-lower-case words of letters are capitalised; "5x" or "Pro" stay as written.
        if (isLowerCaseWord(word)) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (!out.empty()) out.push_back(' ');
        out += word;
    }
    return out;
}

}  // namespace zumbrel
