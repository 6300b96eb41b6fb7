#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/model/Project.hpp"

namespace zumbrel {

// How a project is named in messages and in error values.
struct ProjectRef {
    // The project's canonical folder.
    std::string path;
    // The project's name when it has one, else the last component of its path ("/" for the root).
    std::string name;

    ProjectRef() = default;
    ProjectRef(std::string path, std::string name) : path(std::move(path)), name(std::move(name)) {}
    explicit ProjectRef(const Project& project);

    // The name as it may be shown: control characters replaced by "?".
    std::string shownName() const;

    bool operator==(const ProjectRef&) const = default;
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ProjectRef> {
    size_t operator()(const zumbrel::ProjectRef& ref) const noexcept;
};
