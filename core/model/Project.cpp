/*
 * Looks up a project's per-tool choices, derives its display name, and stores and hashes it. A
 * missing entry means different things in the two maps: no mapping at all, but a rule that allows
 * everything. The hash of a project builds on the hash of its registration.
 */
#include "core/model/Project.hpp"

namespace zumbrel {

namespace {

// The shifts of the running hash make the result depend on the order in which values are mixed in.
void mix(size_t& h, size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// The last component of a path, ignoring trailing slashes: "/a/b/" gives "b", "/" and "//" give "/",
// a path without slashes is its own last component.
std::string lastPathComponent(const std::string& path) {
    // For "/a/b/" `end` is 3, the slash before it is at 2 and `begin` is 3, which leaves one
    // character, "b".
    const auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    const auto slash = path.rfind('/', end);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

}  // namespace

std::optional<Mapping> Project::mappingFor(Provider provider) const {
    if (auto it = mapping.find(provider); it != mapping.end()) return it->second;
    return std::nullopt;
}

Rule Project::ruleFor(Provider provider) const {
    if (auto it = rules.find(provider); it != rules.end()) return it->second;
    return Rule::all();
}

std::string Project::displayName() const {
    if (name) return *name;
    return lastPathComponent(path);
}

void to_json(Json& j, const Project& v) {
    j = Json::object();
    json::put(j, "path", v.path);
    json::put(j, "addedAt", v.addedAt);
    json::putOptional(j, "name", v.name);
    json::put(j, "mapping", v.mapping);
    json::put(j, "rules", v.rules);
}

void from_json(const Json& j, Project& v) {
    v.path = json::required<std::string>(j, "path");
    // A fixed time rather than the current one, so reading the same old record twice gives equal
    // registrations.
    v.addedAt = json::optionalOr<Time>(j, "addedAt", Project::legacyAddedAt);
    v.name = json::optional<std::string>(j, "name");
    v.mapping = json::optionalOr<std::map<Provider, Mapping>>(j, "mapping", {});
    v.rules = json::optionalOr<std::map<Provider, Rule>>(j, "rules", {});
}

}  // namespace zumbrel

size_t std::hash<zumbrel::Project::Registration>::operator()(const zumbrel::Project::Registration& r) const noexcept {
    size_t h = std::hash<std::string>{}(r.path);
    zumbrel::mix(h, std::hash<long long>{}(r.addedAt.time_since_epoch().count()));
    return h;
}

size_t std::hash<zumbrel::Project>::operator()(const zumbrel::Project& p) const noexcept {
    size_t h = std::hash<zumbrel::Project::Registration>{}(p.registration());
    // The constant stands for "no name", which is not the same as an empty name.
    zumbrel::mix(h, p.name ? std::hash<std::string>{}(*p.name) : 0x2545f491);
    for (const auto& [provider, mapping] : p.mapping) {
        zumbrel::mix(h, static_cast<size_t>(provider));
        zumbrel::mix(h, std::hash<zumbrel::Mapping>{}(mapping));
    }
    for (const auto& [provider, rule] : p.rules) {
        // Providers count from 0 to 2, so rule entries mix in 8 to 10 and differ from mapping
        // entries of the same tool.
        zumbrel::mix(h, static_cast<size_t>(provider) + 8);
        zumbrel::mix(h, std::hash<zumbrel::Rule>{}(rule));
    }
    return h;
}
