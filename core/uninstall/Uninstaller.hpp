#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/process/ProcessFingerprint.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/store/FileMove.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/SystemCleanup.hpp"
#include "core/uninstall/UninstallBlock.hpp"
#include "core/uninstall/UninstallError.hpp"
#include "core/uninstall/UninstallPlan.hpp"
#include "core/uninstall/UninstallReport.hpp"

namespace zumbrel {

// Removes the whole installation while the user's conversations go back to the tools.
//
// Two stages. `plan` says what would be done and `blocksNow` what prevents it now; both only read.
// `run` then re-checks under the locks everything that may have changed since the plan was shown,
// signs every account out, ends leftover processes, moves the shared conversations back into each
// tool's own folder, and only then removes things, through `SystemCleanup` and the command-line
// link: the login item, the link, the Automation permission, the home folder, the preferences and
// caches, and the app with its desktop entry. Nothing is removed while the conversations are still only in the home
// folder; nothing is changed when a precondition fails; after the conversations every step is
// attempted and each failure recorded, so running the uninstall again finishes the rest. Nothing
// outside what the plan lists is touched.
//
// A plain value; usable from any thread. Every operation blocks until it is done.
struct Uninstaller {
    // The outcome of moving the conversations home.
    struct ConversationMove {
        int moved = 0;
        // Files left in the hub, "<cli>/<folder>/<relative path>", sorted.
        std::vector<std::string> kept;
        bool operator==(const ConversationMove&) const = default;
    };

    // Receives each step's start and end, on the thread that runs the uninstall.
    using Progress = std::function<void(const UninstallProgress&)>;
    // A file's device and inode numbers.
    using FileID = std::array<std::uint64_t, 2>;

    // The grace a leftover process gets between the request to end and the kill.
    static constexpr std::chrono::seconds endGrace{3};
    // How long the run waits for the uninstall lock and for each account's lock.
    static constexpr std::chrono::seconds accountLockPatience{2};

    ZumbrelPaths paths;
    // The real user's home folder, where the tools' own folders (~/.claude, ~/.codex) are.
    std::filesystem::path realHome;
    std::shared_ptr<const ProcessInspecting> inspector;
    // The command-line link; none when the caller has none.
    std::optional<CLILink> cliLink;
    // Where the installed app's desktop entry would be (LiveSystemCleanup::Locations); none when
    // the caller has no such place.
    std::optional<std::filesystem::path> desktopEntry;
    // Moves conversation files home; never replaces what is at the destination.
    FileMove move;
    // How long `run` waits for each of its locks; tests shorten it.
    Duration lockPatience = accountLockPatience;

    Uninstaller(ZumbrelPaths paths, std::filesystem::path realHome, std::shared_ptr<const ProcessInspecting> inspector,
                std::optional<CLILink> cliLink, FileMove move = {});

    // ---- The plan and its blocks ------------------------------------------------------------

    // What uninstalling will do. Fails with the configuration's error, and with FileSystemError
    // when a hub folder cannot be listed; a hub linked elsewhere only fills `keepProblem`.
    UninstallPlan plan(bool keepHistory) const;
    // "Claude Code-credentials-" + the first 8 hex digits of the SHA-256 of the folder path exactly
    // as stored.
    static std::string claudeKeychainItem(const std::string& configDirectory);
    // The Keychain entry that holds the login of an owned profile's folder: Claude's on macOS;
    // none for the other tools, and none on a system without a Keychain.
    static std::optional<std::string> keychainItem(Provider provider, const std::string& configDirectory,
                                                   bool onMacOS = SystemWords::macOSHere);
    // The conversation folders of the hub to move back, Claude's then Codex's; a tool whose hub
    // is linked elsewhere is skipped.
    std::vector<UninstallPlan::HistoryMove> historyMoves() const;
    // The processes running from the folders of the profiles Zumbrel owns.
    std::vector<UninstallPlan::Helper> helpers() const;
    // The conversation files still in the owned profiles' own folders (and their staging folders),
    // not yet in the hub.
    int unmigratedConversations(const std::vector<Profile>& profiles) const;
    // Running sessions and logins. Fails when the launch log or the logins document can't be read.
    std::vector<UninstallBlock> blocks() const;
    // `blocks()`, then `busy` when another account operation holds the uninstall lock.
    std::vector<UninstallBlock> blocksNow() const;
    // Ends the sessions left running from closed terminal windows (3 s grace, then killed), and
    // gives the processes it set out to end. Never fails.
    std::vector<ProcessFingerprint> endLeftovers() const;

    // ---- The run ------------------------------------------------------------------------------

    // Carries out the reviewed plan. `appBundle`: the app to move to the Trash, and then the plan's
    // desktop entry to remove (none: no such step). `continueAnyway`: go on when logouts fail. Throws UninstallError (notAZumbrelHome,
    // blocked, planChanged, signOutFailed) or the error of a failed precondition before anything
    // changes; a failure to move the conversations stops the run with a report; every later
    // failure is recorded in the report.
    UninstallReport run(const UninstallPlan& plan, const LoginFlow& login, SystemCleanup& system,
                        const std::optional<std::filesystem::path>& appBundle, bool continueAnyway,
                        const Progress& progress = {}) const;
    // Signs every planned account out, one after another; gives the failures (with
    // `continueAnyway`) or throws signOutFailed.
    std::vector<SignOutFailure> signOut(const UninstallPlan& plan, const LoginFlow& login, bool continueAnyway) const;
    // Links every owned profile into the hub, then moves the hub's conversation files into the
    // tools' own folders; a file whose name is already there stays in the hub. Refuses (HubError
    // linkedElsewhere) any destination that resolves into the home folder.
    ConversationMove keepConversations(const UninstallPlan& plan) const;

    // ---- Paths --------------------------------------------------------------------------------

    // The bundle when it is installed directly in /Applications or <home>/Applications; else none.
    static std::optional<std::filesystem::path> installedApp(const std::filesystem::path& bundle,
                                                             const std::filesystem::path& home);
    // The app bundle of a helper at <bundle>.app/Contents/Helpers/<name>; else none.
    static std::optional<std::filesystem::path> appBundle(const std::string& containingCLI);
    // The device and inode of what the path leads to (links followed); none when it can't be read.
    static std::optional<FileID> fileID(const std::string& path);
    // The path with "." and ".." removed and every symbolic link resolved, one component at a time
    // (at most 40 links followed); nothing needs to exist.
    static std::string realPath(const std::filesystem::path& path);
    // Whether the path is the home or lies inside it: by file identity when the home's is known,
    // else by text.
    static bool isInside(const std::string& path, const std::optional<FileID>& home, const std::string& homePath);
    // The deepest symbolic link on the way to the path (the path itself included); none when there
    // is none.
    static std::optional<std::string> deepestLink(const std::filesystem::path& path);

private:
    std::vector<Profile> profiles() const;
};

}  // namespace zumbrel
