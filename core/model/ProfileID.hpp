#pragma once

#include <compare>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/model/Provider.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// A profile's identifier: the tool's command name, a dash and the profile's name (claude-work,
// agy-main). Read from files without a check; call `isValid()` before an id becomes part of a
// file name or a path.
struct ProfileID {
    std::string rawValue;

    ProfileID() = default;
    explicit ProfileID(std::string raw) : rawValue(std::move(raw)) {}
    ProfileID(Provider provider, std::string_view slug);

    // The provider whose id prefix the id carries, when the rest is a valid profile name.
    std::optional<Provider> provider() const;
    // "<command name>-<valid profile name>" for one of the tools.
    bool isValid() const { return provider().has_value(); }

    const std::string& description() const { return rawValue; }
    auto operator<=>(const ProfileID&) const = default;
    bool operator==(const ProfileID&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProfileID& id) {
    return out << id.rawValue;
}

void to_json(Json& j, const ProfileID& id);
void from_json(const Json& j, ProfileID& id);

namespace json {
template <>
struct Codec<ProfileID> {
    static ProfileID decode(const Json& j) { return ProfileID(Codec<std::string>::decode(j)); }
    static Json encode(const ProfileID& id) { return id.rawValue; }
};
template <>
struct KeyCodec<ProfileID> {
    static ProfileID decode(const std::string& key) { return ProfileID(key); }
    static std::string encode(const ProfileID& id) { return id.rawValue; }
};
}  // namespace json

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ProfileID> {
    size_t operator()(const zumbrel::ProfileID& id) const noexcept { return std::hash<std::string>{}(id.rawValue); }
};
