#include "core/projects/ProjectRegistry.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <variant>

#include "core/model/Profile.hpp"
#include "core/platform/Unicode.hpp"
#include "core/projects/ProjectRules.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/support/Json.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Blanks trimmed from the ends of a name: spaces, the other space separators and tabs, but not
// line breaks, so that a name with a line break at its end is refused rather than quietly cut.
bool isTrimmedBlank(char32_t c) {
    return c == U'\t' || unicode::isSpaceSeparator(c);
}

// A point in time as config.json keeps it (whole milliseconds), so that a project in memory and
// the same project read back compare equal.
Time asStored(Time t) {
    return json::decode<Time>(json::encode(t));
}

// The index of the first project stored at exactly `path`.
std::optional<size_t> indexAt(const ZumbrelConfig& config, std::string_view path) {
    for (size_t i = 0; i < config.projects.size(); ++i)
        if (config.projects[i].path == path) return i;
    return std::nullopt;
}

}  // namespace

// ---- Errors ------------------------------------------------------------------------------------

ProjectError::ProjectError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

ProjectError ProjectError::notAFolder(std::string path) {
    ProjectError e(Kind::notAFolder, TerminalText::clean(path) + " is not a folder.");
    e.path_ = std::move(path);
    return e;
}

ProjectError ProjectError::notRegistered(std::string path) {
    ProjectError e(Kind::notRegistered, TerminalText::clean(path) + " isn't a registered project.");
    e.path_ = std::move(path);
    return e;
}

ProjectError ProjectError::notInProject(std::string path) {
    ProjectError e(Kind::notInProject,
                   TerminalText::clean(path) + " isn't in a registered project. Run `zumbrel add` there first.");
    e.path_ = std::move(path);
    return e;
}

ProjectError ProjectError::invalidName(std::string problem) {
    ProjectError e(Kind::invalidName, "That name " + problem + ".");
    e.problem_ = std::move(problem);
    return e;
}

// Profile ids are read from config.json and may carry anything; they are cleaned like paths.
ProjectError ProjectError::pinNotAllowed(ProfileID id, std::string project) {
    ProjectError e(Kind::pinNotAllowed, TerminalText::clean(id.rawValue) + " isn't allowed in " +
                                            TerminalText::clean(project) + "; change the project's list first.");
    e.profileID_ = std::move(id);
    e.project_ = std::move(project);
    return e;
}

ProjectError ProjectError::pinNotUsable(ProfileID id) {
    ProjectError e(Kind::pinNotUsable,
                   TerminalText::clean(id.rawValue) + " can't be pinned: it's hidden or not logged in.");
    e.profileID_ = std::move(id);
    return e;
}

ProjectError ProjectError::changedElsewhere(std::string path) {
    ProjectError e(Kind::changedElsewhere,
                   TerminalText::clean(path) +
                       " changed elsewhere since it was shown; nothing was changed. Look again and retry.");
    e.path_ = std::move(path);
    return e;
}

ProjectError ProjectError::unknownProfile(std::string name) {
    ProjectError e(Kind::unknownProfile, ProfileSentences::unknownProfile(name));
    e.name_ = std::move(name);
    return e;
}

ProjectError ProjectError::wrongTool(ProfileID id, Provider expected) {
    ProjectError e(Kind::wrongTool, ProfileSentences::wrongTool(id, expected));
    e.profileID_ = std::move(id);
    e.expected_ = expected;
    return e;
}

std::string ProjectError::blankName() {
    return "is blank";
}

std::string ProjectError::nameWithControlCharacter() {
    return "has a line break or a control character";
}

// ---- Registry ----------------------------------------------------------------------------------

namespace {

// The index of the innermost project containing the folder; notInProject when there is none.
size_t indexContaining(std::string_view path, const ZumbrelConfig& config, const RealUser& user) {
    const auto found = ProjectRules::projectContaining(config, path, user);
    if (!found) throw ProjectError::notInProject(PathMatcher::normalize(path, user));
    // The innermost project is identified by its path; the first project stored there is the one.
    return *indexAt(config, found->path);
}

// Stores the mapping in `project` after checking a pinned account against the project as it is.
void applyMapping(const ZumbrelConfig& config, Project& project, Provider provider, const Mapping& mapping) {
    if (const ProfileID* id = mapping.profile()) {
        ProjectRegistry::checkPin(config, *id, provider, project);
        project.mapping.insert_or_assign(provider, mapping);
    } else {
        project.mapping.erase(provider);
    }
}

}  // namespace

ProjectRegistry::ProjectRegistry(ZumbrelPaths paths_, Clock now_) : paths(std::move(paths_)), now(std::move(now_)) {}

ProjectRegistry::Added ProjectRegistry::add(std::string_view path, const Base& base) const {
    std::string folder = PathMatcher::normalize(path, paths.user(), base);
    if (!isFolder(folder)) throw ProjectError::notAFolder(std::move(folder));

    const bool added = ConfigStore(paths).update([&](ZumbrelConfig& config) {
        if (indexAt(config, folder)) return false;
        Project project;
        project.path = folder;
        project.addedAt = asStored(now());
        config.projects.push_back(std::move(project));
        return true;
    });
    return Added{std::move(folder), added};
}

void ProjectRegistry::remove(const Project::Registration& registration) const {
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        const auto index = indexAt(config, registration.path);
        // A project removed and added again has another time added: the list that showed the
        // older registration is out of date, and the newer one is not touched.
        if (!index || config.projects[*index].addedAt != registration.addedAt)
            throw ProjectError::changedElsewhere(registration.path);
        config.projects.erase(config.projects.begin() + static_cast<std::ptrdiff_t>(*index));
    });
}

void ProjectRegistry::remove(std::string_view path, const Base& base) const {
    std::string folder = PathMatcher::normalize(path, paths.user(), base);
    const bool removed = ConfigStore(paths).update([&](ZumbrelConfig& config) {
        // The path as given reaches a project whose folder was kept as written because it could
        // not be made canonical (a folder that was missing when an old file was upgraded).
        return std::erase_if(config.projects, [&](const Project& p) { return p.path == folder || p.path == path; }) > 0;
    });
    if (!removed) throw ProjectError::notRegistered(std::move(folder));
}

void ProjectRegistry::map(const std::string& path, Provider provider, const Mapping& mapping,
                          const std::optional<Project::Registration>& registration) const {
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        const auto index = indexAt(config, path);
        if (!index) {
            if (registration) throw ProjectError::changedElsewhere(path);
            throw ProjectError::notRegistered(path);
        }
        Project& target = config.projects[*index];
        if (registration && target.addedAt != registration->addedAt) throw ProjectError::changedElsewhere(path);
        applyMapping(config, target, provider, mapping);
    });
}

Project ProjectRegistry::mapContaining(std::string_view path, Provider provider, const Mapping& mapping) const {
    return ConfigStore(paths).update([&](ZumbrelConfig& config) {
        Project& target = config.projects[indexContaining(path, config, paths.user())];
        applyMapping(config, target, provider, mapping);
        return target;
    });
}

ProjectRegistry::RuleChange ProjectRegistry::setRule(const Rule& rule, Provider provider, std::string_view path) const {
    return ConfigStore(paths).update([&](ZumbrelConfig& config) {
        Project& target = config.projects[indexContaining(path, config, paths.user())];
        switch (rule.kind()) {
        case Rule::Kind::all:
            target.rules.erase(provider);
            break;
        case Rule::Kind::off:
            target.rules.insert_or_assign(provider, rule);
            break;
        case Rule::Kind::only: {
            const auto& listed = *rule.profiles();
            if (listed.empty())
                throw ZumbrelConfig::Error::invalidRule(target.path, provider, ZumbrelConfig::Error::listsNoAccounts());
            // The set is ordered by the ids' text, so the first bad id in that order is reported.
            for (const auto& id : listed) {
                const auto found = config.profile(id);
                if (!found) throw ProjectError::unknownProfile(id.rawValue);
                if (found->provider != provider) throw ProjectError::wrongTool(id, provider);
            }
            target.rules.insert_or_assign(provider, rule);
            break;
        }
        }

        std::optional<ProfileID> clearedPin;
        if (const auto mapping = target.mappingFor(provider)) {
            if (const ProfileID* pinned = mapping->profile(); pinned && !rule.allows(*pinned)) {
                clearedPin = *pinned;
                target.mapping.erase(provider);
            }
        }
        return RuleChange{target, std::move(clearedPin)};
    });
}

Project ProjectRegistry::setName(const std::optional<std::string>& name, std::string_view path) const {
    std::optional<std::string> checked;
    if (name) checked = validName(*name);
    return ConfigStore(paths).update([&](ZumbrelConfig& config) {
        Project& target = config.projects[indexContaining(path, config, paths.user())];
        target.name = checked;
        return target;
    });
}

std::string ProjectRegistry::validName(std::string_view name) {
    const std::u32string scalars = unicode::decode(name);
    size_t begin = 0;
    size_t end = scalars.size();
    while (begin < end && isTrimmedBlank(scalars[begin])) ++begin;
    while (end > begin && isTrimmedBlank(scalars[end - 1])) --end;
    if (begin == end) throw ProjectError::invalidName(ProjectError::blankName());

    const std::u32string_view trimmed(scalars.data() + begin, end - begin);
    // Line breaks are control (Cc) or format (Cf) scalars except U+2028 and U+2029, which are
    // separators of their own category; all of them would break a one-line name.
    const bool hasControl = std::any_of(trimmed.begin(), trimmed.end(), [](char32_t c) {
        return unicode::isControl(c) || unicode::isFormat(c) || c == U'\u2028' || c == U'\u2029';
    });
    if (hasControl) throw ProjectError::invalidName(ProjectError::nameWithControlCharacter());
    return unicode::encode(trimmed);
}

void ProjectRegistry::checkPin(const ZumbrelConfig& config, const ProfileID& id, Provider provider,
                               const Project& project) {
    const auto profile = config.profile(id);
    if (!profile) throw ProjectError::unknownProfile(id.rawValue);
    if (profile->provider != provider) throw ProjectError::wrongTool(id, provider);
    if (profile->state != ProfileState::active || profile->hidden) throw ProjectError::pinNotUsable(id);
    if (!project.ruleFor(provider).allows(id)) throw ProjectError::pinNotAllowed(id, project.displayName());
}

}  // namespace zumbrel
