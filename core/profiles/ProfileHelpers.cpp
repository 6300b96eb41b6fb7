/*
 * Matches running processes to profile folders by comparing path text. The folders are first
 * turned into prefixes ending in a slash, then each process's executable path is tested against
 * them in list order, and the matches are returned sorted by process id.
 */
#include "core/profiles/ProfileHelpers.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace zumbrel {

namespace {

// The folder's real path with one "/" after it, or none for a folder that would match every
// executable (not absolute, or the root).
std::optional<std::string> folderPrefix(const std::string& folder) {
    // The empty test must come first, since front() on an empty string is undefined.
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    std::string prefix = folder;
    // With a null buffer realpath allocates its result, which the unique_ptr hands to free; on
    // failure it is null and the given path stays.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved) prefix = resolved.get();
    // With the slash, /p/work/ matches /p/work/bin/srv but not /p/work2/srv.
    if (prefix.back() != '/') prefix += '/';
    // Tested after resolving, so a link that leads to the root is refused too.
    if (prefix.find_first_not_of('/') == std::string::npos) return std::nullopt;
    return prefix;
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ProfileHelpers::Helper> ProfileHelpers::find(const std::vector<Folder>& folders,
                                                         const ProcessInspecting& inspector) {
    std::vector<Helper> helpers;
    if (folders.empty()) return helpers;

    std::vector<std::pair<const ProfileID*, std::string>> prefixes;
    prefixes.reserve(folders.size());
    // Bound by reference, so the stored pointer refers to the caller's id and not to a loop copy.
    for (const auto& [id, folder] : folders) {
        if (auto prefix = folderPrefix(folder)) prefixes.emplace_back(&id, std::move(*prefix));
    }
    if (prefixes.empty()) return helpers;

    for (const std::int32_t pid : inspector.allPIDs()) {
        const std::optional<std::string> executable = inspector.executablePath(pid);
        if (!executable) continue;
        const auto match = std::find_if(prefixes.begin(), prefixes.end(),
                                        [&](const auto& entry) { return executable->starts_with(entry.second); });
        if (match == prefixes.end()) continue;
        // Read only for matches; a process may have ended since its path was read.
        const std::optional<ProcessFingerprint> fingerprint = inspector.fingerprint(pid);
        if (!fingerprint) continue;
        helpers.push_back(Helper{*match->first, *fingerprint, fileName(*executable)});
    }

    std::stable_sort(helpers.begin(), helpers.end(),
                     [](const Helper& a, const Helper& b) { return a.process.pid < b.process.pid; });
    return helpers;
}

}  // namespace zumbrel
