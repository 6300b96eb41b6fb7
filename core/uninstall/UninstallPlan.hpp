#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/profiles/ProfileHelpers.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// What uninstalling will do, as the user is shown it before anything changes: which accounts are
// signed out and which only forgotten, which conversation files go back to the tools' own folders,
// which background helpers still run, whether the command-line link is Zumbrel's, whether the
// installed app has a desktop entry, and what stands in the way of keeping the conversations. A
// snapshot: building it changes nothing on disk.
struct UninstallPlan {
    // What the run does with an account before forgetting it.
    struct AccountStep {
        // Signed out through the tool first. `keychainItem`: for Claude on macOS, the name of the
        // credential entry that holds the profile's login, which the report names when signing out
        // fails.
        struct SignOut {
            std::optional<std::string> keychainItem;
            bool operator==(const SignOut&) const = default;
        };
        // Only forgotten: the tool's default setup, or a folder of the user's choosing.
        struct Forget {
            bool operator==(const Forget&) const = default;
        };

        std::variant<SignOut, Forget> value;

        static AccountStep signOut(std::optional<std::string> keychainItem) {
            return {SignOut{std::move(keychainItem)}};
        }
        static AccountStep forget() { return {Forget{}}; }
        bool isForget() const { return std::holds_alternative<Forget>(value); }
        // The credential entry of a sign-out step; none for `forget` and for tools without one.
        std::optional<std::string> keychainItem() const;

        bool operator==(const AccountStep&) const = default;
    };

    struct Account {
        ProfileID id;
        Provider provider = Provider::claude;
        AccountStep step;
        std::optional<ProfileHome> home;
        std::optional<Time> createdAt;

        bool operator==(const Account&) const = default;
    };

    // One conversation folder to move from the hub back into the tool's own folder.
    struct HistoryMove {
        Provider provider = Provider::claude;
        // The conversation folder's name ("projects", "sessions", …).
        std::string folder;
        // <Zumbrel home>/history/<cli>/<folder>
        std::filesystem::path from;
        // <real home>/.claude/<folder> or <real home>/.codex/<folder>
        std::filesystem::path to;
        // Relative paths below `from` to move, in the hub listing's sorted order.
        std::vector<std::string> files;
        // Relative paths that already exist below `to`; they stay in the hub.
        std::vector<std::string> kept;

        bool operator==(const HistoryMove&) const = default;
    };

    using Helper = ProfileHelpers::Helper;

    // One per profile of the configuration, in its order.
    std::vector<Account> accounts;
    bool keepHistory = false;
    // Empty when `keepHistory` is false.
    std::vector<HistoryMove> history;
    // Background processes still running from profile folders.
    std::vector<Helper> helpers;
    // The command-line link to remove; only when it is Zumbrel's.
    std::optional<std::filesystem::path> cliLink;
    // The installed app's desktop entry, removed with the app; only when one is there.
    std::optional<std::filesystem::path> desktopEntry;
    // The Zumbrel home folder.
    std::filesystem::path home;
    // Conversation files still inside profile folders (not yet in the hub); only with `keepHistory`.
    int unmigrated = 0;
    // Why conversations can't be kept (a session-hub problem); only with `keepHistory`.
    std::optional<std::string> keepProblem;

    // The files of every move plus `unmigrated`.
    int conversationsToMove() const;
    // "End <N> background helper(s) left running by <ids>"; none without helpers.
    std::optional<std::string> helpersSummary() const;
    // What uninstalling never touches, as the user is told.
    static const std::array<std::string_view, 3> untouched;

    bool operator==(const UninstallPlan&) const = default;
};

}  // namespace zumbrel
