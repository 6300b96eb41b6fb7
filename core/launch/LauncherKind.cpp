/*
 * Turns launcher kinds into stored text and shown names, and settles a stored preference into the
 * kind to open. Both directions of the stored text use the one name table declared for
 * LauncherKind, so they can't drift apart. Whatever depends on the system is decided by the
 * SystemWords passed in.
 */
#include "core/launch/LauncherKind.hpp"

namespace zumbrel {

namespace launcher_kind {

std::string_view rawValue(LauncherKind kind) {
    return json::enumName(kind);
}

std::string_view displayName(LauncherKind kind, SystemWords words) {
    switch (kind) {
    case LauncherKind::herdr:
        return "herdr";
    case LauncherKind::ghostty:
        return "Ghostty";
    case LauncherKind::iterm:
        return "iTerm";
    case LauncherKind::terminal:
        return words.systemTerminal();
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

std::vector<LauncherKind> offered(SystemWords words) {
    std::vector<LauncherKind> kinds;
    for (const LauncherKind kind : allCases)
        if (words.macOS || kind != LauncherKind::iterm) kinds.push_back(kind);
    return kinds;
}

std::optional<LauncherKind> fromRawValue(std::string_view text) {
    return json::enumFromName<LauncherKind>(text);
}

}  // namespace launcher_kind

namespace terminal_preference {

TerminalPreference effective(TerminalPreference preference, SystemWords words) {
    if (preference == TerminalPreference::iterm && !words.macOS) return TerminalPreference::terminal;
    return preference;
}

std::optional<LauncherKind> launcher(TerminalPreference preference, bool herdrInstalled, SystemWords words) {
    // Switching on the effective value means `iterm` reaches its case only on macOS; elsewhere a
    // stored iTerm choice arrives here as `terminal`, whether or not herdr is installed.
    switch (effective(preference, words)) {
    case TerminalPreference::automatic:
        return herdrInstalled ? LauncherKind::herdr : LauncherKind::terminal;
    case TerminalPreference::herdr:
        return LauncherKind::herdr;
    case TerminalPreference::ghostty:
        return LauncherKind::ghostty;
    case TerminalPreference::iterm:
        return LauncherKind::iterm;
    case TerminalPreference::terminal:
        return LauncherKind::terminal;
    case TerminalPreference::copy:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace terminal_preference

}  // namespace zumbrel
