#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/TerminalPreference.hpp"
#include "core/platform/SystemWords.hpp"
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
// "Ghostty", "iTerm", and the system's own terminal in `words` ("Terminal" on macOS).
std::string_view displayName(LauncherKind kind, SystemWords words = {});
// The terminals that can open a session on the system of `words`, in `allCases` order: all of
// them on macOS; elsewhere all but iTerm, which exists on macOS alone.
std::vector<LauncherKind> offered(SystemWords words = {});
// None for any other text (case-sensitive).
std::optional<LauncherKind> fromRawValue(std::string_view text);

}  // namespace launcher_kind

namespace terminal_preference {

// The preference as the system of `words` carries it out: a stored choice of a terminal that
// system never has (iTerm, chosen on macOS, read elsewhere from the same file) stands for the
// system's own terminal; every other preference is itself. The stored value is not changed.
TerminalPreference effective(TerminalPreference preference, SystemWords words = {});

// The terminal a preference opens sessions in, after `effective`: `automatic` gives herdr when it
// is installed and the system's terminal otherwise; each named terminal gives itself, installed or
// not (its launcher reports a missing one); `copy` gives none, and the caller copies the command
// instead.
std::optional<LauncherKind> launcher(TerminalPreference preference, bool herdrInstalled, SystemWords words = {});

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
