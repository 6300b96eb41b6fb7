#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/model/Mapping.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// A folder the user registered to give the tools per-folder choices: for each tool the account it
// uses there (`mapping`) and the accounts it may use there at all (`rules`). Identified by `path`.
struct Project {
    // The identity of one registration of a folder; guards edits against changes made elsewhere.
    struct Registration {
        std::string path;
        Time addedAt{};
        bool operator==(const Registration&) const = default;
    };

    // When projects stored without "addedAt" count as registered: the start of 1970 (UTC).
    static constexpr Time legacyAddedAt{};

    // Absolute and canonical, as the registry stored it.
    std::string path{};
    Time addedAt = legacyAddedAt;
    // The user's display name; never empty or blank when the registry stored it.
    std::optional<std::string> name{};
    std::map<Provider, Mapping> mapping{};
    std::map<Provider, Rule> rules{};

    Registration registration() const { return Registration{path, addedAt}; }
    // The tool's mapping; none when the project has no entry for it.
    std::optional<Mapping> mappingFor(Provider provider) const;
    // The tool's rule; `all` when the project has no entry for it.
    Rule ruleFor(Provider provider) const;
    // The name when present (even empty), else the last component of the path.
    std::string displayName() const;

    bool operator==(const Project&) const = default;
};

void to_json(Json& j, const Project& v);
void from_json(const Json& j, Project& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::Project::Registration> {
    size_t operator()(const zumbrel::Project::Registration& r) const noexcept;
};

template <>
struct std::hash<zumbrel::Project> {
    size_t operator()(const zumbrel::Project& p) const noexcept;
};
