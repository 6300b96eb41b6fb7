#pragma once

#include <optional>
#include <string>

#include "core/support/Json.hpp"

namespace zumbrel {

// Who a tool says is signed in.
struct Identity {
    std::optional<std::string> email;
    std::optional<std::string> plan;  // the tool's own plan identifier (see PlanName::display)
    std::optional<std::string> organization;

    bool operator==(const Identity&) const = default;
};

void to_json(Json& j, const Identity& v);
void from_json(const Json& j, Identity& v);

}  // namespace zumbrel
