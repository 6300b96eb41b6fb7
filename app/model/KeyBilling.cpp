/*
 * Words the warning for an account billed through something other than its plan. The provider is
 * looked at first, then the source: a key of the tool's own gets one text, anything else is worded
 * as a route.
 */
#include "app/model/KeyBilling.hpp"

#include <algorithm>

namespace zumbrel {

KeyBilling::Text KeyBilling::text(Provider provider, std::string_view profile, std::string_view source,
                                  std::optional<std::string_view> settings) {
    const std::string name(provider::displayName(provider));
    if (provider == Provider::codex) {
        return {name + " is billing an API key",
                std::string(profile) + " was logged in with an API key. Log it in again with ChatGPT to use its plan."};
    }
    const std::string where = settings ? std::string(*settings) : "your " + name + " settings";
    const std::string what(source);
    // The match is exact, case included: "api_key" takes this branch, while "API_KEY" would be
    // worded as a route.
    if (std::find(keySources.begin(), keySources.end(), source) != keySources.end()) {
        return {name + " is billing an API key",
                what + " in " + where + " comes before every plan. Move the key to your shell to fix it."};
    }
    return {name + " is using " + what + ", not a plan",
            where + " routes it to " + what + " ahead of every plan. Remove that to use your plans."};
}

}  // namespace zumbrel
