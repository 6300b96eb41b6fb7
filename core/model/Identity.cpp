/*
 * Converts an Identity to and from a JSON object whose three members are each optional, so an
 * identity that knows only its plan can be stored.
 */
#include "core/model/Identity.hpp"

namespace zumbrel {

void to_json(Json& j, const Identity& v) {
    j = Json::object();
    json::putOptional(j, "email", v.email);
    json::putOptional(j, "plan", v.plan);
    json::putOptional(j, "organization", v.organization);
}

void from_json(const Json& j, Identity& v) {
    v.email = json::optional<std::string>(j, "email");
    v.plan = json::optional<std::string>(j, "plan");
    v.organization = json::optional<std::string>(j, "organization");
}

}  // namespace zumbrel
