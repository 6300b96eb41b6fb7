/*
 * Builds the parameters of the opening request and turns the app server's JSON replies into plain
 * structs. Each decode() parses the bytes and converts the tree through the from_json overloads,
 * which call on one another for nested structs. Most fields are optional, so a reply that omits
 * them still decodes; the few required ones decide whether a reply is usable.
 */
#include "core/providers/codex/CodexWire.hpp"

#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel::CodexWire {

Json::object_t initializeParams() {
    Json clientInfo = Json::object();
    clientInfo["name"] = "zumbrel";
    clientInfo["version"] = std::string(ZumbrelVersion::current);
    return Json::object_t{{"clientInfo", std::move(clientInfo)}};
}

void from_json(const Json& j, AccountRead::Account& v) {
    v.type = json::optional<std::string>(j, "type");
    v.email = json::optional<std::string>(j, "email");
    v.planType = json::optional<std::string>(j, "planType");
}

void from_json(const Json& j, AccountRead::WorkspaceRouting& v) {
    v.chatgptAccountId = json::optional<std::string>(j, "chatgptAccountId");
}

void from_json(const Json& j, AccountRead& v) {
    v.account = json::optional<AccountRead::Account>(j, "account");
    v.workspaceRouting = json::optional<AccountRead::WorkspaceRouting>(j, "workspaceRouting");
}

AccountRead AccountRead::decode(std::string_view bytes) {
    return json::decode<AccountRead>(json::parse(bytes));
}

void from_json(const Json& j, Window& v) {
    // The one field a window cannot do without.
    v.usedPercent = json::required<double>(j, "usedPercent");
    v.windowDurationMins = json::optional<std::int64_t>(j, "windowDurationMins");
    // Read as a double so that an absurd value such as 1e300 gets through and the adapter can drop
    // just the reset time.
    v.resetsAt = json::optional<double>(j, "resetsAt");
}

void from_json(const Json& j, Credits& v) {
    v.hasCredits = json::optional<bool>(j, "hasCredits");
    v.unlimited = json::optional<bool>(j, "unlimited");
    v.balance = json::optional<std::string>(j, "balance");
}

// Serves both the main bucket and each entry of the map by limit id.
void from_json(const Json& j, Bucket& v) {
    v.limitId = json::optional<std::string>(j, "limitId");
    v.limitName = json::optional<std::string>(j, "limitName");
    v.primary = json::optional<Window>(j, "primary");
    v.secondary = json::optional<Window>(j, "secondary");
    v.credits = json::optional<Credits>(j, "credits");
}

void from_json(const Json& j, ResetCredits& v) {
    v.availableCount = json::optional<std::int64_t>(j, "availableCount");
}

void from_json(const Json& j, RateLimitsRead& v) {
    // Required even when the map is present, because the adapter takes the credits from here.
    v.rateLimits = json::required<Bucket>(j, "rateLimits");
    v.rateLimitsByLimitId = json::optional<std::map<std::string, Bucket>>(j, "rateLimitsByLimitId");
    v.rateLimitResetCredits = json::optional<ResetCredits>(j, "rateLimitResetCredits");
    v.ordinaryUsageAllowed = json::optional<bool>(j, "ordinaryUsageAllowed");
}

RateLimitsRead RateLimitsRead::decode(std::string_view bytes) {
    return json::decode<RateLimitsRead>(json::parse(bytes));
}

// One day lacking either field fails the whole usage reply; the adapter then leaves out the token
// counts and keeps the rest.
void from_json(const Json& j, UsageRead::Day& v) {
    v.startDate = json::required<std::string>(j, "startDate");
    v.tokens = json::required<std::int64_t>(j, "tokens");
}

void from_json(const Json& j, UsageRead& v) {
    v.dailyUsageBuckets = json::optional<std::vector<UsageRead::Day>>(j, "dailyUsageBuckets");
}

UsageRead UsageRead::decode(std::string_view bytes) {
    return json::decode<UsageRead>(json::parse(bytes));
}

}  // namespace zumbrel::CodexWire
