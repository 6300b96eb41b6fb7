#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/Json.hpp"

namespace zumbrel {

// Where sessions open.
enum class TerminalPreference { automatic, herdr, ghostty, iterm, terminal, copy };

namespace json {
template <>
struct EnumText<TerminalPreference> {
    static constexpr std::string_view type = "TerminalPreference";
    static constexpr std::array<std::pair<TerminalPreference, std::string_view>, 6> cases = {{
        {TerminalPreference::automatic, "automatic"},
        {TerminalPreference::herdr, "herdr"},
        {TerminalPreference::ghostty, "ghostty"},
        {TerminalPreference::iterm, "iterm"},
        {TerminalPreference::terminal, "terminal"},
        {TerminalPreference::copy, "copy"},
    }};
};

// Stored preferences are read leniently: a text the system doesn't know (a terminal added by a
// later version, say) reads as `automatic`; a value that is not a text still fails.
template <>
struct Codec<TerminalPreference> {
    static TerminalPreference decode(const Json& j) {
        if (!j.is_string()) typeMismatch("String", j);
        return enumFromName<TerminalPreference>(j.get_ref<const std::string&>())
            .value_or(TerminalPreference::automatic);
    }
    static Json encode(TerminalPreference v) { return std::string(enumName(v)); }
};
}  // namespace json

namespace terminal_preference {
inline std::string_view rawValue(TerminalPreference p) {
    return json::enumName(p);
}
// None for a text that is not one of the six raw values (case-sensitive).
inline std::optional<TerminalPreference> fromRawValue(std::string_view text) {
    return json::enumFromName<TerminalPreference>(text);
}
}  // namespace terminal_preference

}  // namespace zumbrel
