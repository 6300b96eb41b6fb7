#include "app/model/StatusMenuLines.hpp"

#include "app/model/AppModel.hpp"
#include "core/launch/LauncherKind.hpp"

namespace zumbrel {

CLILine cliLine(const CLIState& state) {
    if (state.linked && !state.resolved)
        return {"Checking\u2026", CLILineTone::tertiary, "Asking a new terminal where zumbrel is"};
    if (state.works) return {"Installed", CLILineTone::ok, "zumbrel works in new terminals"};
    if (state.needsPath) return {"Not Found in Terminal", CLILineTone::critical, "Click to fix it in Settings"};
    return {"Not Installed", CLILineTone::critical, "Click to set it up in Settings"};
}

CLILine cliLine(const AppModel& model) {
    return cliLine(CLIState{model.commandLine().cliStatus().kind == CLILink::Status::Kind::linked,
                            model.commandLine().cliResolved(), model.commandLine().cliWorks(),
                            model.commandLine().cliNeedsPath()});
}

std::string terminalName(TerminalPreference preference, bool herdrInstalled) {
    // Only `copy` opens no terminal.
    const auto kind = terminal_preference::launcher(preference, herdrInstalled);
    if (!kind) return "Copy Command";
    const std::string name(launcher_kind::displayName(*kind));
    return preference == TerminalPreference::automatic ? "Automatic (" + name + ")" : name;
}

}  // namespace zumbrel
