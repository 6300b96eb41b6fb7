#include "core/launch/LauncherKind.hpp"

namespace zumbrel {

namespace launcher_kind {

std::string_view rawValue(LauncherKind kind) {
    return json::enumName(kind);
}

std::string_view displayName(LauncherKind kind) {
    switch (kind) {
    case LauncherKind::herdr:
        return "herdr";
    case LauncherKind::ghostty:
        return "Ghostty";
    case LauncherKind::iterm:
        return "iTerm";
    case LauncherKind::terminal:
        return "Terminal";
    }
    return {};
}

std::optional<LauncherKind> fromRawValue(std::string_view text) {
    return json::enumFromName<LauncherKind>(text);
}

}  // namespace launcher_kind

namespace terminal_preference {

std::optional<LauncherKind> launcher(TerminalPreference preference, bool herdrInstalled) {
    switch (preference) {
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
