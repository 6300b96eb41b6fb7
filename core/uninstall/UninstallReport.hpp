#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

// An account whose logout failed while the uninstall went on.
struct SignOutFailure {
    ProfileID id;
    // What the tool's logout said went wrong.
    std::string reason;
    // The credential entry that may still hold the account's login (Claude on macOS only); none
    // for tools and systems without one.
    std::optional<std::string> keychainItem;

    bool operator==(const SignOutFailure&) const = default;
};

// What an uninstall run did, and what it leaves to the user.
struct UninstallReport {
    // The steps of a run, in run order.
    enum class Step { signOut, conversations, loginItem, cliLink, automation, home, preferences, app };

    static constexpr std::array<Step, 8> allSteps = {Step::signOut,    Step::conversations, Step::loginItem,
                                                     Step::cliLink,    Step::automation,    Step::home,
                                                     Step::preferences, Step::app};

    // The step's name as stored and logged: the case name ("signOut", "cliLink", …).
    static std::string_view rawValue(Step step);
    // The step with exactly that name; none for any other text.
    static std::optional<Step> stepFromRawValue(std::string_view text);
    // How the report names the step: "sign every account out", "move your conversations home", …;
    // the home's step names `home`, Zumbrel's home folder as the user knows it: "move ~/.zumbrel to
    // the Trash".
    static std::string title(Step step, std::string_view home);

    // A step that failed and why.
    struct Failure {
        Step step;
        std::string reason;
        bool operator==(const Failure&) const = default;
    };

    // Steps that completed, in run order.
    std::vector<Step> done;
    // Steps that failed, in run order.
    std::vector<Failure> failed;
    // Accounts whose logout failed while the run went on.
    std::vector<SignOutFailure> stillSignedIn;
    // Conversation files left in the hub: "<cli>/<folder>/<relative path>", sorted.
    std::vector<std::string> keptConversations;
    // Conversation files moved into the tools' own folders.
    int movedConversations = 0;
    // Leftover processes ended (found minus still alive afterwards).
    int endedHelpers = 0;
    // The run stopped before removing anything because moving the conversations failed.
    bool stoppedToKeepConversations = false;
    // A start-up file of the user's shell puts the link's folder (~/.local/bin) on PATH: a line
    // the user added, which the uninstall leaves to them.
    bool pathLineInShellProfile = false;

    // What is left to do by hand, line by line: the accounts that may still be signed in, why the
    // run stopped, each failed step, then the notes that apply: the notification permission (on
    // macOS) and the PATH line the user added, when there is one. `home` is Zumbrel's home folder
    // as the user knows it ("~/.zumbrel", or the folder ZUMBREL_HOME names). `onMacOS` chooses the
    // system the lines are written for: on macOS Claude keeps each folder's login in the Keychain
    // and the app's notification permission lives in System Settings. Elsewhere the tools keep
    // their logins in their own folders, which go to the Trash with the home, and there is no such
    // page, so neither is named to the user.
    std::vector<std::string> leftForYou(std::string_view home, bool onMacOS = SystemWords::macOSHere) const;

    bool operator==(const UninstallReport&) const = default;
};

// A step of an uninstall run starting or ending (with its failure text, if it failed).
struct UninstallProgress {
    enum class Kind { started, finished };

    Kind kind = Kind::started;
    UninstallReport::Step step = UninstallReport::Step::signOut;
    std::optional<std::string> failure;

    static UninstallProgress started(UninstallReport::Step step) { return {Kind::started, step, std::nullopt}; }
    static UninstallProgress finished(UninstallReport::Step step, std::optional<std::string> failure = std::nullopt) {
        return {Kind::finished, step, std::move(failure)};
    }

    bool operator==(const UninstallProgress&) const = default;
};

}  // namespace zumbrel
