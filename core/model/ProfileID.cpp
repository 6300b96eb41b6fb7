/*
 * Joins a command name and a slug into an id and recognizes such ids again. The constructor checks
 * neither part.
 */
#include "core/model/ProfileID.hpp"

#include "core/model/Slug.hpp"

namespace zumbrel {

ProfileID::ProfileID(Provider provider, std::string_view slug)
    : rawValue(std::string(provider::idPrefix(provider)) + "-" + std::string(slug)) {}

std::optional<Provider> ProfileID::provider() const {
    for (Provider p : provider::allCases) {
        const auto prefix = provider::idPrefix(p);
        // For "agy-main" the prefix takes 3 of 8 characters, the dash is at index 3 and "main" is
        // checked as the slug.
        if (rawValue.size() > prefix.size() && rawValue.compare(0, prefix.size(), prefix) == 0 &&
            rawValue[prefix.size()] == '-' && Slug::isValid(std::string_view(rawValue).substr(prefix.size() + 1))) {
            return p;
        }
    }
    return std::nullopt;
}

void to_json(Json& j, const ProfileID& id) {
    j = json::Codec<ProfileID>::encode(id);
}

void from_json(const Json& j, ProfileID& id) {
    id = json::Codec<ProfileID>::decode(j);
}

}  // namespace zumbrel
