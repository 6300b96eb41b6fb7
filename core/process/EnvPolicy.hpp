#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

// What to change in an environment so a tool speaks for one profile.
struct EnvironmentChanges {
    std::map<std::string, std::string> set;  // set, replacing existing values
    std::vector<std::string> unset;          // removed; sorted, no duplicates, never a name of `set`

    EnvironmentChanges() = default;
    // Normalises `unset` as stated above.
    EnvironmentChanges(std::map<std::string, std::string> set, std::vector<std::string> unset);

    bool operator==(const EnvironmentChanges&) const = default;
};

// The rules for a tool's environment: its credential and routing variables removed, its
// configuration-folder variable pointed at the profile's folder (or removed for the tool's default
// setup), and its own folder first on PATH.
struct EnvPolicy {
    // The variables removed before the tool runs, in table order.
    static const std::vector<std::string>& scrubbedNames(Provider provider);
    // The variable that points the tool at a profile's folder: CLAUDE_CONFIG_DIR, CODEX_HOME, none
    // for Antigravity.
    static std::optional<std::string> profileVariable(Provider provider);

    // The changes of one profile. Antigravity: HOME = the real home (no final "/"); Claude and Codex
    // with a folder: the configuration variable set to it as stored; on the default setup the
    // configuration variable is removed as well, whatever our own environment says.
    static EnvironmentChanges changes(const Profile& profile, const std::filesystem::path& realHome);
    // Removes every name of `unset`, then sets every pair of `set`.
    static std::map<std::string, std::string> apply(const EnvironmentChanges& changes,
                                                    std::map<std::string, std::string> environment);
    // `changes(profile, realHome)` applied to `base`.
    static std::map<std::string, std::string> environment(const Profile& profile,
                                                          const std::map<std::string, std::string>& base,
                                                          const std::filesystem::path& realHome);

    // The executable's folder: /usr/local/bin for /usr/local/bin/claude, "/" for /claude. A relative
    // path is taken from our working folder.
    static std::string toolFolder(const std::filesystem::path& executable);
    // The environment with the executable's folder on PATH exactly once, first; the other pieces
    // keep their order, empty ones (the current folder) included. No PATH gives the folder alone.
    static std::map<std::string, std::string> toolFirst(std::map<std::string, std::string> environment,
                                                        const std::filesystem::path& executable);
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::EnvironmentChanges> {
    size_t operator()(const zumbrel::EnvironmentChanges& changes) const noexcept;
};
