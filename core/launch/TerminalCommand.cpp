#include "core/launch/TerminalCommand.hpp"

#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

std::string TerminalCommand::rendered() const {
    if (!directory) return run;
    return "cd " + Shell::quote(*directory) + " && " + run;
}

bool TerminalCommand::isUnsafe() const {
    return directory && Shell::isUnsafe(*directory);
}

bool TerminalCommand::homeIsUnsafe() const {
    return home && Shell::isUnsafe(*home);
}

std::string TerminalCommand::copyable() const {
    if (directory && !isUnsafe()) return rendered();
    return run;
}

std::optional<std::string> TerminalCommand::copyNote() const {
    if (!isUnsafe()) return std::nullopt;
    // The folder is named as it is stored, but with its control characters made visible: the
    // note is shown to the user, and a raw escape sequence in it would drive their terminal.
    return "The folder's name can't be pasted safely, so the command has no cd: go to " +
           TerminalText::clean(*directory) + " first.";
}

}  // namespace zumbrel
