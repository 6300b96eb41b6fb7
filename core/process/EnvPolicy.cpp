/*
 * Builds the environment a tool is started with so that it acts for one profile. `changes` takes
 * the provider's scrubbed names, adds the home or configuration variable to one side or the other,
 * and `environment` hands the result to `apply`, which works on a copy of the base. Putting the
 * executable's folder first on PATH is a separate step that `environment` does not take, so a
 * caller wanting both calls `toolFirst` as well. Nothing is kept between calls except the constant
 * name tables.
 */
#include "core/process/EnvPolicy.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

namespace zumbrel {

EnvironmentChanges::EnvironmentChanges(std::map<std::string, std::string> set, std::vector<std::string> unset)
    : set(std::move(set)), unset(std::move(unset)) {
    // Sorting must come first, since std::unique drops only neighbouring duplicates. With A in
    // `set`, an `unset` of {B, A, B} becomes {A, B, B}, then {A, B}, then {B}. `this->` is needed
    // because the parameters share the members' names and have already been moved from.
    std::sort(this->unset.begin(), this->unset.end());
    this->unset.erase(std::unique(this->unset.begin(), this->unset.end()), this->unset.end());
    std::erase_if(this->unset, [this](const std::string& name) { return this->set.contains(name); });
}

const std::vector<std::string>& EnvPolicy::scrubbedNames(Provider provider) {
    static const std::vector<std::string> claude = {
        "ANTHROPIC_API_KEY",       "ANTHROPIC_AUTH_TOKEN",   "ANTHROPIC_IDENTITY_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
        "ANTHROPIC_BASE_URL",      "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",  "CLAUDE_CODE_USE_FOUNDRY",
        "CLAUDE_CODE_USE_GATEWAY", "CLAUDE_CODE_USE_MANTLE",
    };
    // CODEX_API_KEY is the key `codex exec` bills instead of the signed-in plan.
    static const std::vector<std::string> codex = {"OPENAI_API_KEY", "CODEX_API_KEY", "CODEX_ACCESS_TOKEN",
                                                   "OPENAI_BASE_URL"};
    static const std::vector<std::string> antigravity = {"GEMINI_API_KEY", "GOOGLE_API_KEY"};
    switch (provider) {
        case Provider::claude: return claude;
        case Provider::codex: return codex;
        case Provider::antigravity: return antigravity;
    }
    return antigravity;
}

std::optional<std::string> EnvPolicy::profileVariable(Provider provider) {
    switch (provider) {
        case Provider::claude: return "CLAUDE_CONFIG_DIR";
        case Provider::codex: return "CODEX_HOME";
        case Provider::antigravity: return std::nullopt;
    }
    return std::nullopt;
}

EnvironmentChanges EnvPolicy::changes(const Profile& profile, const std::filesystem::path& realHome) {
    std::vector<std::string> unset = scrubbedNames(profile.provider);
    if (profile.provider == Provider::antigravity) {
        // One profile per user, always in the real home.
        std::string home = realHome.string();
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        // The profile's own folder plays no part here. "/home/u//" has become "/home/u" by now,
        // while "/" stays as it is.
        return EnvironmentChanges({{"HOME", home}}, std::move(unset));
    }
    // The optional holds a value because the provider without a variable has returned above; a new
    // provider without one must be handled before this line too.
    const std::string variable = *profileVariable(profile.provider);
    if (const std::string* folder = profile.home.path()) return EnvironmentChanges({{variable, *folder}}, std::move(unset));
    // The tool's standard folder, whatever our own environment points it at.
    unset.push_back(variable);
    return EnvironmentChanges({}, std::move(unset));
}

std::map<std::string, std::string> EnvPolicy::apply(const EnvironmentChanges& changes,
                                                    std::map<std::string, std::string> environment) {
    // Removal goes first, so a name that was put in both public fields by hand still ends up set.
    for (const auto& name : changes.unset) environment.erase(name);
    for (const auto& [name, value] : changes.set) environment[name] = value;
    return environment;
}

std::map<std::string, std::string> EnvPolicy::environment(const Profile& profile,
                                                          const std::map<std::string, std::string>& base,
                                                          const std::filesystem::path& realHome) {
    return apply(changes(profile, realHome), base);
}

std::string EnvPolicy::toolFolder(const std::filesystem::path& executable) {
    std::filesystem::path path = executable;
    if (path.is_relative()) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(path, error);
        if (!error) path = std::move(absolute);
    }
    std::string text = path.string();
    const auto slash = text.rfind('/');
    // The cut is purely textual and follows no links, so a linked executable gives the folder of
    // the link. "/opt//x" is cut to "/opt/" and then trimmed to "/opt"; "/x" is cut to nothing,
    // which becomes "/" at the return.
    text = slash == std::string::npos ? std::string() : text.substr(0, slash);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "/" : text;
}

std::map<std::string, std::string> EnvPolicy::toolFirst(std::map<std::string, std::string> environment,
                                                        const std::filesystem::path& executable) {
    const std::string folder = toolFolder(executable);
    std::string path = folder;
    if (auto found = environment.find("PATH"); found != environment.end()) {
        std::string_view rest = found->second;
        // With folder "/b", a PATH of "/a::/b" gives "/b:/a:", the last colon standing for the
        // kept empty piece. Pieces are compared as text, so "/b/" counts as another folder and
        // stays.
        while (true) {
            const auto colon = rest.find(':');
            const auto piece = rest.substr(0, colon);
            if (piece != folder) {
                path += ':';
                path += piece;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    environment["PATH"] = std::move(path);
    return environment;
}

}  // namespace zumbrel

size_t std::hash<zumbrel::EnvironmentChanges>::operator()(const zumbrel::EnvironmentChanges& changes) const noexcept {
    const std::hash<std::string> text;
    // Equal values hash alike because the map iterates in key order and the constructor sorts
    // `unset`; a list filled in by hand in another order hashes, and compares, differently.
    size_t h = changes.set.size();
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const auto& [name, value] : changes.set) {
        mix(text(name));
        mix(text(value));
    }
    mix(changes.unset.size());
    for (const auto& name : changes.unset) mix(text(name));
    return h;
}
