#pragma once

#include <stop_token>

#include "core/launch/LaunchError.hpp"
#include "core/launch/LauncherKind.hpp"
#include "core/launch/TerminalCommand.hpp"

namespace zumbrel {

// Opens a finished command in one terminal program. The app makes a fresh launcher for each
// launch; launchers keep nothing between calls and undo nothing after a failure.
//
// Every `open` follows the same outline: a command whose folder or home is unsafe text is refused
// before anything starts; then the terminal must be there (herdr also running); then the command
// is handed over through one or more short steps, each with the launcher environment, no working
// folder and a time limit of its own; `open` returns as soon as the terminal has accepted the
// command and never waits for the session itself.
class Launcher {
public:
    virtual ~Launcher() = default;

    // The terminal this launcher opens.
    virtual LauncherKind kind() const = 0;

    // Starts the command in a new window or tab. Throws LaunchError, or ProcessError unchanged
    // when the program of a step cannot be started at all. `stop` ends a waiting step early.
    virtual void open(const TerminalCommand& command, std::stop_token stop = {}) = 0;

protected:
    // Throws LaunchError::unsafeFolder when the command's folder or home holds a backslash or a
    // control character.
    static void refuseUnsafe(const TerminalCommand& command);
};

}  // namespace zumbrel
