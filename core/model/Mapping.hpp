#pragma once

#include <cstddef>
#include <functional>
#include <variant>

#include "core/model/ProfileID.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// Which account a tool uses: the best allowed one by score, or one named profile. Serves both as a
// project's per-tool choice and as the per-tool fallback of the settings.
//
// JSON: {"auto":{}} or {"profile":{"_0":"claude-work"}}; an object with any other number of
// members fails to read.
struct Mapping {
    struct Auto {
        bool operator==(const Auto&) const = default;
    };
    struct Profile {
        ProfileID id;
        bool operator==(const Profile&) const = default;
    };
    std::variant<Auto, Profile> value;

    static Mapping makeAuto() { return Mapping{Auto{}}; }
    static Mapping makeProfile(ProfileID id) { return Mapping{Profile{std::move(id)}}; }

    bool isAuto() const { return std::holds_alternative<Auto>(value); }
    // The named profile; nullptr for `auto`.
    const ProfileID* profile() const;

    bool operator==(const Mapping&) const = default;
};

void to_json(Json& j, const Mapping& v);
void from_json(const Json& j, Mapping& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::Mapping> {
    size_t operator()(const zumbrel::Mapping& m) const noexcept;
};
