#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/profiles/SharedSetupError.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// Puts the user's own tool setup (settings, instruction files, skills, commands, agents, hooks,
// plug-ins, prompts, rules) into a profile's folder as symbolic links to the items of the tool's
// default folder, so that every account of a tool works with one setup. Items the profile had of
// its own are moved aside as "<item>.before-shared" (then "-2", "-3", ...), never deleted.
//
// A plain value; `link` is serialised across processes by <home>/state/shared-setup.lock.
class SharedSetup {
public:
    // `realHome` is the user's real home folder (not Zumbrel's home), where the tools' default
    // folders are.
    SharedSetup(ZumbrelPaths paths, std::filesystem::path realHome)
        : paths_(std::move(paths)), realHome_(std::move(realHome)) {}

    // Links each shared item that exists in the tool's default folder into the profile's folder,
    // holding the shared-setup lock (10 seconds); items missing from the default folder are
    // skipped. For Codex, a profile's `config.toml` that an earlier run linked is turned back into
    // a file of its own once the default one may no longer be shared.
    //
    // Only a profile folder that Zumbrel owns (`ZumbrelPaths::ownedFolder`) is linked; for any
    // other profile (the tool's default setup, a folder of the user's, Antigravity) it returns
    // without taking the lock. Fails with SharedSetupError (items linked before it stay linked,
    // nothing is undone) or the lock's StoreError.
    void link(const Profile& profile) const;

    // Whether every shared item of the default folder is linked into the profile's folder, and no
    // item that may not be shared still is. False for the default setup and for a tool without a
    // default folder. Takes no lock; never fails.
    bool isLinked(const Profile& profile) const;

    // The items that are linked: all of them, except Codex's "config.toml" when the default one
    // exists and can't be read as text or keeps credentials somewhere other than "file" (its
    // keyring setting would then reach every account).
    std::vector<std::string> sharedItems(Provider provider) const;

    // <realHome>/.claude, <realHome>/.codex; none for Antigravity.
    std::optional<std::filesystem::path> defaultHome(Provider provider) const;

    // <home>/state/shared-setup.lock.
    std::filesystem::path lockPath() const;

    // The arguments to add to a Claude session's `arguments` so that it sees the MCP servers of the
    // user's default `.claude.json`: "--mcp-config=<file>" when that file is a JSON object with an
    // "mcpServers" object and the arguments name no MCP configuration of their own; else none.
    std::vector<std::string> mcpArguments(const std::vector<std::string>& arguments) const;

    // The top-level `cli_auth_credentials_store` value of a Codex configuration (TOML), or none.
    // Only quoted values before the first table header count; comments and multi-line strings are
    // not looked into.
    static std::optional<std::string> credentialStore(std::string_view codexConfig);
    // TOML text without its comments, each multi-line string replaced by its line breaks and an
    // empty string (""), single-line strings kept as they are; lines stay where they were.
    static std::string withoutStringsAndComments(std::string_view toml);

private:
    void link(const std::filesystem::path& destination, const std::filesystem::path& source, const ProfileID& id,
              const std::string& item) const;
    static std::filesystem::path backup(const std::filesystem::path& item);
    void keepOwnCodexConfig(const std::filesystem::path& folder, const ProfileID& id,
                            const std::filesystem::path& defaultConfig) const;

    ZumbrelPaths paths_;
    std::filesystem::path realHome_;
};

}  // namespace zumbrel
