#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include "core/model/ProfileID.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// Which of a tool's accounts a project allows: all of them, exactly the listed ones, or none (the
// tool is off in the project).
//
// JSON, flat rather than one-member-object: {"kind":"all"}, {"kind":"only","profiles":[ids sorted]},
// {"kind":"off"} with "reason" when one is given.
struct Rule {
    enum class Kind { all, only, off };
    // Why a tool is off: the rule listed profiles and the last of them was forgotten.
    enum class OffReason { noAccountsLeft };

    struct All {
        bool operator==(const All&) const = default;
    };
    struct Only {
        std::set<ProfileID> profiles;
        bool operator==(const Only&) const = default;
    };
    struct Off {
        std::optional<OffReason> reason;
        bool operator==(const Off&) const = default;
    };
    std::variant<All, Only, Off> value;

    static Rule all() { return Rule{All{}}; }
    static Rule only(std::set<ProfileID> profiles) { return Rule{Only{std::move(profiles)}}; }
    static Rule off(std::optional<OffReason> reason = std::nullopt) { return Rule{Off{reason}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The listed profiles of an `only` rule; nullptr for the other kinds.
    const std::set<ProfileID>* profiles() const;
    // The reason of an `off` rule; none for an `off` rule without one and for the other kinds.
    std::optional<OffReason> offReason() const;

    bool allows(const ProfileID& id) const;
    // Whether the rule keeps any account out: true for `only` and `off`.
    bool isRestricted() const { return kind() != Kind::all; }

    // Same kind; equal sets for `only`; equal reasons (both none or both the same) for `off`.
    bool operator==(const Rule&) const = default;
};

void to_json(Json& j, const Rule& v);
void from_json(const Json& j, Rule& v);

namespace json {
template <>
struct EnumText<Rule::Kind> {
    static constexpr std::string_view type = "Rule.Kind";
    static constexpr std::array<std::pair<Rule::Kind, std::string_view>, 3> cases = {{
        {Rule::Kind::all, "all"},
        {Rule::Kind::only, "only"},
        {Rule::Kind::off, "off"},
    }};
};
template <>
struct EnumText<Rule::OffReason> {
    static constexpr std::string_view type = "Rule.OffReason";
    static constexpr std::array<std::pair<Rule::OffReason, std::string_view>, 1> cases = {{
        {Rule::OffReason::noAccountsLeft, "noAccountsLeft"},
    }};
};
}  // namespace json

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::Rule> {
    size_t operator()(const zumbrel::Rule& r) const noexcept;
};
