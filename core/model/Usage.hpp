#pragma once

// What one poll learnt about one account, and the rules derived from it at a given instant.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/ProfileID.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One usage limit of an account.
struct LimitWindow {
    enum class Kind { shortWindow, longWindow, model };

    std::string id;                    // stable from poll to poll; key of burn rates
    std::optional<std::string> group;  // family of windows, for tools that report several
    std::string label;
    double usedFraction = 0;           // 0 to 1 when made; read from JSON as stored
    std::optional<Time> resetsAt;
    std::optional<double> duration;    // seconds
    Kind kind = Kind::shortWindow;

    // Clamps the used fraction into 0...1.
    static LimitWindow make(std::string id, std::optional<std::string> group, std::string label,
                            double usedFraction, std::optional<Time> resetsAt, std::optional<double> duration,
                            Kind kind);

    double remainingFraction() const { return 1.0 - usedFraction; }
    bool operator==(const LimitWindow&) const = default;
};

namespace json {
template <>
struct EnumText<LimitWindow::Kind> {
    static constexpr std::string_view type = "LimitWindow.Kind";
    static constexpr std::array<std::pair<LimitWindow::Kind, std::string_view>, 3> cases = {{
        {LimitWindow::Kind::shortWindow, "short"},
        {LimitWindow::Kind::longWindow, "long"},
        {LimitWindow::Kind::model, "model"},
    }};
};
}  // namespace json

void to_json(Json& j, const LimitWindow& v);
void from_json(const Json& j, LimitWindow& v);

// The windows that are not per-model, in list order.
std::vector<LimitWindow> accountWindows(const std::vector<LimitWindow>& windows);
// The window that bounds the account: the least remaining window of each group, then of those the
// one with the most remaining. None when there is no account window.
std::optional<LimitWindow> tightest(const std::vector<LimitWindow>& windows);

// Further facts a tool reports with its limits.
struct UsageExtra {
    struct Credits {
        std::string balance;
        // No default member initializer: one would keep the variant below from being
        // default-constructible while UsageExtra is being defined. `Credits{}` still makes it false.
        bool unlimited;
        bool operator==(const Credits&) const = default;
    };
    struct ResetCredits {
        long long available = 0;
        bool operator==(const ResetCredits&) const = default;
    };
    struct LimitBucket {
        std::string id;
        std::optional<std::string> name;
        bool operator==(const LimitBucket&) const = default;
    };
    std::variant<Credits, ResetCredits, LimitBucket> value;

    bool operator==(const UsageExtra&) const = default;
};

void to_json(Json& j, const UsageExtra& v);
void from_json(const Json& j, UsageExtra& v);

// Tokens used, for display.
struct TokenTotals {
    enum class Scope { account, thisMac, allProfilesThisMac };

    long long today = 0;
    long long last7Days = 0;
    Scope scope = Scope::account;

    bool operator==(const TokenTotals&) const = default;
};

namespace json {
template <>
struct EnumText<TokenTotals::Scope> {
    static constexpr std::string_view type = "TokenTotals.Scope";
    static constexpr std::array<std::pair<TokenTotals::Scope, std::string_view>, 3> cases = {{
        {TokenTotals::Scope::account, "account"},
        {TokenTotals::Scope::thisMac, "thisMac"},
        {TokenTotals::Scope::allProfilesThisMac, "allProfilesThisMac"},
    }};
};
}  // namespace json

void to_json(Json& j, const TokenTotals& v);
void from_json(const Json& j, TokenTotals& v);

// How the last fetch ended.
struct FetchOutcome {
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct LoggedOut {
        bool operator==(const LoggedOut&) const = default;
    };
    struct Unavailable {
        std::string reason;              // the sentence for the user
        std::optional<std::string> raw;  // the tool's own output, cut and redacted
        bool operator==(const Unavailable&) const = default;
    };
    struct ApiKey {
        std::string source;  // where the key comes from
        bool operator==(const ApiKey&) const = default;
    };
    std::variant<Ok, LoggedOut, Unavailable, ApiKey> value;

    static FetchOutcome ok() { return {Ok{}}; }
    static FetchOutcome loggedOut() { return {LoggedOut{}}; }
    static FetchOutcome unavailable(std::string reason, std::optional<std::string> raw = std::nullopt) {
        return {Unavailable{std::move(reason), std::move(raw)}};
    }
    static FetchOutcome apiKey(std::string source) { return {ApiKey{std::move(source)}}; }

    bool isOk() const { return std::holds_alternative<Ok>(value); }
    bool operator==(const FetchOutcome&) const = default;
};

void to_json(Json& j, const FetchOutcome& v);
void from_json(const Json& j, FetchOutcome& v);

// A snapshot's state at an instant; derived, never stored.
struct UsageStatus {
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct Stale {
        bool operator==(const Stale&) const = default;
    };
    struct NeedsRefresh {
        bool operator==(const NeedsRefresh&) const = default;
    };
    using LoggedOut = FetchOutcome::LoggedOut;
    using Unavailable = FetchOutcome::Unavailable;
    using ApiKey = FetchOutcome::ApiKey;
    std::variant<Ok, Stale, NeedsRefresh, LoggedOut, Unavailable, ApiKey> value;

    // ok, stale and needsRefresh: the account may still be chosen.
    bool isEligible() const { return value.index() <= 2; }
    bool operator==(const UsageStatus&) const = default;
};

// The stored result of the last poll of one account.
struct UsageSnapshot {
    ProfileID profileID;
    Time fetchedAt{};                           // when the windows, extras and identity were measured
    std::optional<Identity> identity;
    std::vector<LimitWindow> windows;
    std::vector<UsageExtra> extras;
    std::optional<TokenTotals> tokens;
    FetchOutcome outcome;
    std::optional<std::string> lastError;
    std::optional<std::map<std::string, double>> burnRates;  // window id → percent per hour
    std::optional<Time> attemptedAt;            // the last failed attempt after a kept measurement

    // `attemptedAt` when present, else `fetchedAt`.
    Time lastPoll() const { return attemptedAt.value_or(fetchedAt); }

    // `staleAfter` in seconds.
    UsageStatus status(Time now, double staleAfter) const;
    // `every` in seconds.
    bool pollIsDue(Time now, double every) const;
    bool resetSinceLastPoll(Time now) const;
    // A copy with tokens and burn rates replaced; an absent argument keeps the snapshot's own.
    UsageSnapshot with(std::optional<TokenTotals> tokens,
                       std::optional<std::map<std::string, double>> burnRates) const;
    // A copy that records a failed attempt while keeping the last measurement.
    UsageSnapshot keepingMeasurement(FetchOutcome outcome, std::string error, Time at) const;
    // The copy kept in the snapshots document: texts from the tool scrubbed of credentials.
    UsageSnapshot redacted() const;

    bool operator==(const UsageSnapshot&) const = default;
};

void to_json(Json& j, const UsageSnapshot& v);
void from_json(const Json& j, UsageSnapshot& v);

struct PlanName {
    // team_premium → Team Premium, max-5x → Max 5x, self_serve_pro → Pro.
    static std::string display(std::string_view plan);
};

}  // namespace zumbrel
