#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/TerminalPreference.hpp"

namespace zumbrel {

class AppModel;

// The colour of the command-line line's dot, named after the theme's colours.
enum class CLILineTone { tertiary, ok, critical };

// The state of the command-line link in one line: what the status menu shows under "Command
// Line", and what problem reports say about the link (the title).
struct CLILine {
    std::string title;
    CLILineTone tone;
    std::string detail;
    bool operator==(const CLILine&) const = default;
};

// What the line is worked out from: the model's link state at this moment.
struct CLIState {
    // The link is in place (its status is `linked`).
    bool linked = false;
    // A login shell has answered since the last check started.
    bool resolved = false;
    // A new terminal runs the helper as "zumbrel".
    bool works = false;
    // The link is in place but a new terminal would not find it.
    bool needsPath = false;
};

// The first that applies: still asking a shell, working, not on PATH, not installed.
CLILine cliLine(const CLIState& state);
// The line of `model`'s link state now.
CLILine cliLine(const AppModel& model);

// The name of the terminal `preference` opens sessions in, as the status menu shows it after
// "Terminal: ": "Copy Command", the terminal's own name, or "Automatic (" the terminal automatic
// picks now ")".
std::string terminalName(TerminalPreference preference, bool herdrInstalled);

// The choices a terminal menu offers, in order, none standing for a divider: Automatic, a
// divider, each terminal this system can open, a divider, copying the command.
std::vector<std::optional<TerminalPreference>> terminalChoices();

}  // namespace zumbrel
