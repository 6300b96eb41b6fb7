#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/model/TerminalPreference.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// The terminals a launcher can open a session in; stored and compared by raw value.
enum class LauncherKind { herdr, ghostty, iterm, terminal };

namespace launcher_kind {

// In the order the settings and the menu list them.
inline constexpr std::array<LauncherKind, 4> allCases = {LauncherKind::herdr, LauncherKind::ghostty,
                                                          LauncherKind::iterm, LauncherKind::terminal};

// "herdr", "ghostty", "iterm", "terminal".
std::string_view rawValue(LauncherKind kind);
// The name shown to the user and used in every LaunchError sentence: "herdr" (lower case),
// "Ghostty", "iTerm", "Terminal".
std::string_view displayName(LauncherKind kind);
// None for any other text (case-sensitive).
std::optional<LauncherKind> fromRawValue(std::string_view text);

}  // namespace launcher_kind

namespace terminal_preference {

// The terminal a preference opens sessions in: `automatic` gives herdr when it is installed and
// Terminal otherwise; each named terminal gives itself, installed or not (its launcher reports a
// missing one); `copy` gives none, and the caller copies the command instead.
std::optional<LauncherKind> launcher(TerminalPreference preference, bool herdrInstalled);

}  // namespace terminal_preference

namespace json {
template <>
struct EnumText<LauncherKind> {
    static constexpr std::string_view type = "LauncherKind";
    static constexpr std::array<std::pair<LauncherKind, std::string_view>, 4> cases = {{
        {LauncherKind::herdr, "herdr"},
        {LauncherKind::ghostty, "ghostty"},
        {LauncherKind::iterm, "iterm"},
        {LauncherKind::terminal, "terminal"},
    }};
};
}  // namespace json

}  // namespace zumbrel
