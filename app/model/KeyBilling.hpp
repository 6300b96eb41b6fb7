#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

// An account whose tool bills an API key (or routes to another provider) ahead of the account's
// plan, as its last poll reported it. The popover warns about each, one per tool.
struct KeyBilling {
    Provider provider = Provider::claude;
    ProfileID profileID;  // the account whose poll reported it
    std::string source;   // what is billed instead of the plan, as the tool named it
    // The tool's settings file that sets it up, when known.
    std::optional<std::filesystem::path> settings;

    bool operator==(const KeyBilling&) const = default;

    // The names a tool gives a key of its own; any other source is a route to another provider.
    static constexpr std::array<std::string_view, 4> keySources = {"apiKeyHelper", "ANTHROPIC_API_KEY", "api_key",
                                                                   "api_key_helper"};

    struct Text {
        std::string title;
        std::string detail;
        bool operator==(const Text&) const = default;
    };

    // The warning's wording for an account `profile` of `provider` billed through `source`;
    // `settings` is the settings file's path as the user is to read it. Codex is logged in with a
    // key, so its wording names neither the source nor a file.
    static Text text(Provider provider, std::string_view profile, std::string_view source,
                     std::optional<std::string_view> settings);
};

}  // namespace zumbrel
