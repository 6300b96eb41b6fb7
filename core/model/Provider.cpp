/*
 * Translates a provider to and from its names and tells what its tool can do. Raw names come from
 * the JSON enum table; command names come from cliName(), which also supplies the id prefix, so
 * changing one there changes the ids too.
 */
#include "core/model/Provider.hpp"

namespace zumbrel::provider {

std::string_view rawValue(Provider p) {
    return json::enumName(p);
}

std::string_view cliName(Provider p) {
    switch (p) {
    case Provider::claude: return "claude";
    case Provider::codex: return "codex";
    case Provider::antigravity: return "agy";
    }
    return {};
}

std::string_view displayName(Provider p) {
    switch (p) {
    case Provider::claude: return "Claude";
    case Provider::codex: return "Codex";
    case Provider::antigravity: return "Antigravity";
    }
    return {};
}

std::string_view idPrefix(Provider p) {
    return cliName(p);
}

std::optional<Provider> fromRawValue(std::string_view text) {
    return json::enumFromName<Provider>(text);
}

// Accepts "agy" but not "antigravity"; fromRawValue() is the other way round.
std::optional<Provider> fromCliName(std::string_view text) {
    for (Provider p : allCases)
        if (cliName(p) == text) return p;
    return std::nullopt;
}

const ProviderCapabilities& capabilities(Provider p) {
    using TS = ProviderCapabilities::TokenSource;
    // The values are positional and follow the member order in ProviderCapabilities, so reordering
    // the members would silently change their meaning.
    static const ProviderCapabilities claude{true, true, true, true, TS::localTranscripts, true};
    static const ProviderCapabilities codex{true, true, true, true, TS::serverBuckets, true};
    static const ProviderCapabilities antigravity{false, false, false, false, std::nullopt, false};
    switch (p) {
    case Provider::claude: return claude;
    case Provider::codex: return codex;
    case Provider::antigravity: break;
    }
    return antigravity;
}

}  // namespace zumbrel::provider
