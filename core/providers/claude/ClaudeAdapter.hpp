#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/providers/ProviderAdapter.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// What `claude -p /usage --output-format json` prints: the text the command would have shown, and
// whether it is an error. Further keys are ignored.
struct ClaudeCommandEnvelope {
    bool isError = false;                     // "is_error"
    std::string result;                       // "result"
    std::optional<std::string> localCommand;  // "local_command"; not used further

    bool operator==(const ClaudeCommandEnvelope&) const = default;
};

void from_json(const Json& j, ClaudeCommandEnvelope& v);

// Reads Claude Code accounts by running the tool in the profile's environment: first
// `claude auth status --json` (who is signed in, and whether an API key is billed instead of the
// plan), then `claude -p /usage --output-format json --no-session-persistence`, whose limit lines
// ClaudeUsageParser reads. Never throws: every failure is the snapshot's outcome.
class ClaudeAdapter final : public ProviderAdapter {
public:
    // What `claude auth status --json` prints; only `loggedIn` is required, further keys are ignored.
    struct AuthStatus {
        bool loggedIn = false;
        std::optional<std::string> email;
        std::optional<std::string> orgName;
        std::optional<std::string> subscriptionType;
        std::optional<std::string> authMethod;
        std::optional<std::string> apiProvider;
        std::optional<std::string> apiKeySource;

        bool operator==(const AuthStatus&) const = default;
    };

    Provider provider() const override { return Provider::claude; }

    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext& context,
                             std::stop_token stop = {}) const override;

    // The signed-in account from the authentication status; none when the tool cannot be run, its
    // answer cannot be read or nobody is signed in.
    std::optional<Identity> fetchIdentity(const Profile& profile, const AdapterContext& context,
                                          std::stop_token stop = {}) const override;

    // The API key the account bills instead of its plan: a provider other than "firstParty", else for
    // the key methods ("api_key", "api_key_helper", "third_party") the key's source (or the method);
    // none otherwise.
    static std::optional<std::string> keySource(const std::optional<std::string>& authMethod,
                                                const std::optional<std::string>& apiProvider,
                                                const std::optional<std::string>& apiKeySource);

    // Whether the tool's message says the account is signed out: it contains "/login", "not logged
    // in" or "invalid api key" in any letter case.
    static bool looksLoggedOut(std::string_view text);
};

void from_json(const Json& j, ClaudeAdapter::AuthStatus& v);

}  // namespace zumbrel
