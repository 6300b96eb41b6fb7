#include "core/projects/ProjectRef.hpp"

#include "core/support/TerminalText.hpp"

namespace zumbrel {

ProjectRef::ProjectRef(const Project& project) : path(project.path), name(project.displayName()) {}

std::string ProjectRef::shownName() const {
    return TerminalText::clean(name);
}

}  // namespace zumbrel

size_t std::hash<zumbrel::ProjectRef>::operator()(const zumbrel::ProjectRef& ref) const noexcept {
    size_t h = std::hash<std::string>{}(ref.path);
    h ^= std::hash<std::string>{}(ref.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
