/*
 * Works out what the status menu says about the command-line link and the terminals. The link's
 * line is chosen from four plain flags, which the overload for the app model fills in; the
 * terminal's name and the menu's choices come from the preference and the launcher kinds.
 */
#include "app/model/StatusMenuLines.hpp"

#include "app/model/AppModel.hpp"
#include "core/launch/LauncherKind.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

CLILine cliLine(const CLIState& state) {
    // Comes first because the other two flags say nothing final before a shell has answered:
    // linked and unresolved gives "Checking…" even when `works` is set.
    if (state.linked && !state.resolved)
        return {"Checking\u2026", CLILineTone::tertiary, "Asking a new terminal where zumbrel is"};
    if (state.works) return {"Installed", CLILineTone::ok, "zumbrel works in new terminals"};
    if (state.needsPath)
        return {std::string("Not Found in ") + SystemWords().newTerminals(), CLILineTone::critical,
                "Click to fix it in Settings"};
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
    // When automatic picks a terminal named X this gives "Automatic (X)"; choosing X itself gives
    // plain "X".
    return preference == TerminalPreference::automatic ? "Automatic (" + name + ")" : name;
}

std::vector<std::optional<TerminalPreference>> terminalChoices() {
    std::vector<std::optional<TerminalPreference>> choices{TerminalPreference::automatic, std::nullopt};
    // A kind with no matching preference is left out. Two that match give six entries: automatic,
    // none, both terminals, none, copy.
    for (const LauncherKind kind : launcher_kind::offered()) {
        // The preferences that name a terminal share their raw values with the terminal kinds.
        if (const auto preference = terminal_preference::fromRawValue(launcher_kind::rawValue(kind)))
            choices.push_back(*preference);
    }
    choices.push_back(std::nullopt);
    choices.push_back(TerminalPreference::copy);
    return choices;
}

}  // namespace zumbrel
