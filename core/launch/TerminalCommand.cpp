#include "launch/TerminalCommand.hpp"

#include "support/Shell.hpp"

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
    return "The folder's name can't be pasted safely, so the command has no cd: go to " + *directory + " first.";
}

}  // namespace zumbrel
