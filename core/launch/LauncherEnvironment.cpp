/*
 * Builds the small environment that launcher steps run with, in three layers. `base` sets four
 * fixed entries, `localized` adds the locale variables of the given environment, and `graphical`
 * adds the display variables on top. Everything else in that environment is left behind.
 */
#include "core/launch/LauncherEnvironment.hpp"

#include <algorithm>

namespace zumbrel {

namespace {

// A variable set to an empty value counts as unset.
bool isSet(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto it = environment.find(name);
    return it != environment.end() && !it->second.empty();
}

}  // namespace

std::map<std::string, std::string> LauncherEnvironment::base(const std::filesystem::path& home,
                                                             const std::string& userName) {
    return {
        {"HOME", home.string()},
        {"USER", userName},
        {"TERM", "dumb"},
        {"PATH", std::string(path)},
    };
}

bool LauncherEnvironment::isLocaleVariable(std::string_view name) {
    if (name == "LANG" || name == "LANGUAGE") return true;
    constexpr std::string_view prefix = "LC_";
    // "LC_" alone is refused, as `all_of` would accept the empty rest. "LC_ALL" passes; "LC_all"
    // and "LC_1" don't.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

std::map<std::string, std::string> LauncherEnvironment::localized(
    const std::filesystem::path& home, const std::string& userName,
    const std::map<std::string, std::string>& environment) {
    auto result = base(home, userName);
    for (const auto& [name, value] : environment) {
        // The name filter also protects the base entries: HOME, USER, TERM and PATH can't pass it,
        // so the given environment never overrides them.
        if (isLocaleVariable(name) && !value.empty()) result[name] = value;
    }
    return result;
}

std::map<std::string, std::string> LauncherEnvironment::graphical(
    const std::filesystem::path& home, const std::string& userName,
    const std::map<std::string, std::string>& environment) {
    auto result = localized(home, userName, environment);
    for (const auto name : displayVariables) {
        const std::string key(name);
        if (isSet(environment, key)) result[key] = environment.at(key);
    }
    return result;
}

bool LauncherEnvironment::hasDisplay(const std::map<std::string, std::string>& environment) {
    return isSet(environment, "DISPLAY") || isSet(environment, "WAYLAND_DISPLAY");
}

}  // namespace zumbrel
