#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/launch/TerminalCommand.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

// The command that runs a tool through the command-line helper: the app never starts a coding
// session itself, it composes this command and a launcher (or the user's paste) runs it.
struct LaunchCommand {
    // The command-line helper as it should appear in the text: a path or a bare command name.
    std::string executable;
    Provider provider = Provider::claude;
    // None lets the helper choose the account itself.
    std::optional<ProfileID> profile;
    // The folder the session starts in; none keeps the terminal's own starting folder.
    std::optional<std::string> directory;
    // Handed through to the tool after "--".
    std::vector<std::string> arguments;
    // The home folder when it is not the default one.
    std::optional<std::string> home;

    // The command text: the home prefix, then the quoted words executable, the tool's command name,
    // "--profile <id>" when a profile is set, and "--" with the arguments when there are any. The
    // folder is not part of it.
    std::string run() const;
    // "<command name> · <profile id>", or "<command name> · auto" without a profile.
    std::string label() const;
    // `run()`, preceded by "cd <quoted folder> && " when a folder is set.
    std::string rendered() const;
    // The command as a launcher takes it.
    TerminalCommand terminal() const;

    // Resumes the tool's conversation `session` in `folder`: Claude with "--resume <session>",
    // Codex with "resume <session>", Antigravity as a plain launch in the folder.
    static LaunchCommand relaunch(std::string executable, Provider provider, ProfileID profile, std::string folder,
                                  std::string session, std::optional<std::string> home);
    // The sign-in in a terminal: "<executable> profile login <id> --terminal", with
    // "--attempt <attempt>" when an attempt was recorded, after the home prefix.
    static std::string login(const std::string& executable, const ProfileID& profile,
                             const std::optional<std::string>& attempt, const std::optional<std::string>& home);
    // The sign-in as a launcher opens it: no folder, labelled "log in · <id>".
    static TerminalCommand loginTerminal(const std::string& executable, const ProfileID& profile,
                                         const std::optional<std::string>& attempt,
                                         const std::optional<std::string>& home);

    bool operator==(const LaunchCommand&) const = default;
};

}  // namespace zumbrel
