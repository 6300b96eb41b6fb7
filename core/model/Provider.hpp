#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/Json.hpp"

namespace zumbrel {

// The tool of an account.
enum class Provider { claude, codex, antigravity };

struct ProviderCapabilities {
    enum class TokenSource { localTranscripts, serverBuckets };

    bool identity = false;          // the tool reports which account is signed in
    bool inAppLogin = false;        // the tool can be signed in from within the app
    bool logout = false;            // the tool can sign an account out
    bool multipleProfiles = false;  // more than one profile of this tool may exist
    std::optional<TokenSource> tokens;
    bool sharedHistory = false;     // conversations can be shared between its profiles

    bool operator==(const ProviderCapabilities&) const = default;
};

namespace provider {

inline constexpr std::array<Provider, 3> allCases = {Provider::claude, Provider::codex, Provider::antigravity};

std::string_view rawValue(Provider p);
// The tool's command name: claude, codex, agy.
std::string_view cliName(Provider p);
// The name shown to the user: Claude, Codex, Antigravity.
std::string_view displayName(Provider p);
// What every profile id of the tool begins with; equals the command name.
std::string_view idPrefix(Provider p);
std::optional<Provider> fromRawValue(std::string_view text);
// The provider whose command name is `text` (claude, codex, agy).
std::optional<Provider> fromCliName(std::string_view text);
const ProviderCapabilities& capabilities(Provider p);

}  // namespace provider

namespace json {
template <>
struct EnumText<Provider> {
    static constexpr std::string_view type = "Provider";
    static constexpr std::array<std::pair<Provider, std::string_view>, 3> cases = {{
        {Provider::claude, "claude"},
        {Provider::codex, "codex"},
        {Provider::antigravity, "antigravity"},
    }};
};
}  // namespace json

}  // namespace zumbrel
