#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/providers/ProviderAdapter.hpp"
#include "core/providers/codex/CodexWire.hpp"
#include "core/providers/codex/JSONRPCClient.hpp"

namespace zumbrel {

// Reads Codex accounts through the Codex command line's app server. Each call starts
// `codex app-server` in the profile's environment (CODEX_HOME at the profile's folder, the Codex key,
// token and base-URL variables removed), asks it in turn who is signed in, the rate limits and the
// daily token counts, ends it (SIGTERM, then SIGKILL after 0.3 seconds) and returns what it learnt.
// The context's time-out bounds the child's whole life. Stateless; safe from any thread.
class CodexAdapter final : public ProviderAdapter {
public:
    static constexpr std::string_view appServerArgument = "app-server";
    static constexpr std::chrono::milliseconds shutdownGrace{300};
    // How many characters of the app server's own output a failure keeps.
    static constexpr std::size_t rawLimit = 4000;

    static constexpr std::string_view notLoggedIn = "Not logged in";
    static constexpr std::string_view rateLimitsUnrecognized = "Unrecognized account/rateLimits/read response";
    static constexpr std::string_view usageBlocked =
        "Codex says included usage isn't allowed for this account right now";
    static constexpr std::string_view unrecognizedPrefix = "Unrecognized Codex response: ";
    static constexpr std::string_view planAccountType = "chatgpt";
    static constexpr std::string_view generalLimitID = "codex";

    Provider provider() const override { return Provider::codex; }

    // Never throws; every failure is the snapshot's outcome and last error. When `stop` is requested
    // the pending request ends as if the app server had gone, and the child is ended.
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext& context,
                             std::stop_token stop = {}) const override;

    // The signed-in account whatever its billing, or none when nobody is signed in or the app server
    // cannot be asked. Never throws.
    std::optional<Identity> fetchIdentity(const Profile& profile, const AdapterContext& context,
                                          std::stop_token stop = {}) const override;

    // The limit windows: the buckets by limit id when the server lists them (else the main bucket
    // under its own id, "codex" when it has none), "codex" first and the rest in code-point order,
    // each bucket's primary then secondary window.
    static std::vector<LimitWindow> windows(const CodexWire::RateLimitsRead& limits);
    // Credits and limit resets of the main bucket.
    static std::vector<UsageExtra> extras(const CodexWire::RateLimitsRead& limits);
    // Today's tokens and those of the seven calendar days ending today, days taken in `timeZone`
    // (UTC when null). None when the server listed no days.
    static std::optional<TokenTotals> tokens(const CodexWire::UsageRead& usage, Time now,
                                             const TimeZone* timeZone);

    // The user's sentence and the app server's own output for a failed request.
    static std::string describe(const JSONRPCClient::Error& error);
    static std::optional<std::string> raw(const JSONRPCClient::Error& error);
    // Whether an error message from the app server says the account is signed out.
    static bool saysLoggedOut(std::string_view message);
};

}  // namespace zumbrel
