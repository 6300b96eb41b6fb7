#pragma once

// The answers of the Codex app server that the Codex adapter reads, and the fixed texts of the
// messages it sends. The records are only read, never written. Reading is strict: a required member
// that is absent or null, or any member of the wrong JSON type (a fraction where an integer is
// expected, a number where a text is expected), fails the whole answer with json::DecodeError;
// members not listed are ignored, and null reads as absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Json.hpp"

namespace zumbrel {

namespace CodexWire {

// Methods, in the order the adapter sends them.
inline constexpr std::string_view initializeMethod = "initialize";
inline constexpr std::string_view initializedNotification = "initialized";
inline constexpr std::string_view accountReadMethod = "account/read";
inline constexpr std::string_view rateLimitsReadMethod = "account/rateLimits/read";
inline constexpr std::string_view usageReadMethod = "account/usage/read";

// The parameters of "initialize": {"clientInfo": {"name": "zumbrel", "version": <our version>}}.
Json::object_t initializeParams();

// The result of "account/read".
struct AccountRead {
    struct Account {
        std::optional<std::string> type;  // "chatgpt" for a plan account, anything else bills a key
        std::optional<std::string> email;
        std::optional<std::string> planType;
    };
    struct WorkspaceRouting {
        std::optional<std::string> chatgptAccountId;
    };

    std::optional<Account> account;  // none when nobody is signed in
    std::optional<WorkspaceRouting> workspaceRouting;

    static AccountRead decode(std::string_view bytes);
};

// One usage window of a limit bucket.
struct Window {
    double usedPercent = 0;                        // 0 to 100
    std::optional<std::int64_t> windowDurationMins;
    std::optional<double> resetsAt;                // seconds since 1970-01-01 00:00 UTC
};

struct Credits {
    std::optional<bool> hasCredits;
    std::optional<bool> unlimited;
    std::optional<std::string> balance;  // a text as the server writes it, not a number
};

// One limit bucket.
struct Bucket {
    std::optional<std::string> limitId;  // "codex" for the general limit
    std::optional<std::string> limitName;
    std::optional<Window> primary;
    std::optional<Window> secondary;
    std::optional<Credits> credits;
};

struct ResetCredits {
    std::optional<std::int64_t> availableCount;
};

// The result of "account/rateLimits/read".
struct RateLimitsRead {
    Bucket rateLimits;                                                // the main bucket
    std::optional<std::map<std::string, Bucket>> rateLimitsByLimitId;  // every bucket by its limit id
    std::optional<ResetCredits> rateLimitResetCredits;
    std::optional<bool> ordinaryUsageAllowed;  // false: the plan's included usage is not allowed now

    static RateLimitsRead decode(std::string_view bytes);
};

// The result of "account/usage/read".
struct UsageRead {
    struct Day {
        std::string startDate;  // yyyy-MM-dd
        std::int64_t tokens = 0;
    };
    std::optional<std::vector<Day>> dailyUsageBuckets;

    static UsageRead decode(std::string_view bytes);
};

void from_json(const Json& j, AccountRead::Account& v);
void from_json(const Json& j, AccountRead::WorkspaceRouting& v);
void from_json(const Json& j, AccountRead& v);
void from_json(const Json& j, Window& v);
void from_json(const Json& j, Credits& v);
void from_json(const Json& j, Bucket& v);
void from_json(const Json& j, ResetCredits& v);
void from_json(const Json& j, RateLimitsRead& v);
void from_json(const Json& j, UsageRead::Day& v);
void from_json(const Json& j, UsageRead& v);

}  // namespace CodexWire

}  // namespace zumbrel
