#include "core/store/PathMatcher.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

namespace zumbrel {

namespace {

namespace fs = std::filesystem;

// A path made of these components never reaches the file system: the C calls would cut it at
// the NUL and look at another file.
bool hasNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

bool exists(const std::string& path) {
    struct stat status {};
    return !hasNul(path) && ::stat(path.c_str(), &status) == 0;
}

std::string currentFolder() {
    std::error_code error;
    fs::path here = fs::current_path(error);
    // A current folder that was removed has no path; the root is the only base left.
    if (error || here.empty()) return "/";
    return here.string();
}

// The path `path` names when it is taken from `base` (or the current folder); "." and ".." are
// left for `standardized`.
std::string absolute(std::string_view path, const std::optional<fs::path>& base) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    std::string from;
    if (base) {
        from = base->string();
        if (from.empty() || from.front() != '/') from = currentFolder() + "/" + from;
    } else {
        from = currentFolder();
    }
    if (path.empty()) return from;
    return from + "/" + std::string(path);
}

// The components of an absolute path with "." and empty components dropped and each ".."
// removing the component before it (at the root it removes nothing), without asking the file
// system.
std::vector<std::string> standardized(std::string_view path) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        start = end + 1;
    }
    return components;
}

std::string joined(const std::vector<std::string>& components) {
    if (components.empty()) return "/";
    std::string path;
    for (const auto& component : components) path += "/" + component;
    return path;
}

// The existing path with every symbolic link resolved; none when the file system won't say.
//
// realpath also gives each component's spelling as the directory stores it. Linux file systems
// compare names exactly, so there is no other spelling to look up; on a case-insensitive mount
// the spelling the path was written with stands.
std::optional<std::string> realPath(const std::string& path) {
    if (hasNul(path)) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string canonical(const std::string& absolutePath) {
    std::vector<std::string> prefix = standardized(absolutePath);

    // The longest prefix that exists; the rest cannot be checked and stays as written.
    std::deque<std::string> missing;
    while (!prefix.empty() && !exists(joined(prefix))) {
        missing.push_front(std::move(prefix.back()));
        prefix.pop_back();
    }

    const std::string existing = joined(prefix);
    std::string result = realPath(existing).value_or(existing);
    for (const auto& component : missing) {
        if (result.empty() || result.back() != '/') result += '/';
        result += component;
    }
    // Empty components were dropped and realpath ends in "/" only for the root, so no trailing
    // slash is left.
    return result;
}

// The path with a leading tilde replaced by the user's home folder, as far as it can be.
std::string expandingTilde(std::string_view path, const RealUser& user) {
    if (path.empty() || path.front() != '~') return std::string(path);
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    const std::string home = user.home.string();
    if (home.empty()) return std::string(path);
    if (name.empty() || (!user.name.empty() && name == user.name)) return home + std::string(rest);
    return std::string(path);
}

}  // namespace

std::string PathMatcher::normalize(std::string_view path, const RealUser& user, const std::optional<fs::path>& base) {
    return normalizeLiteral(expandingTilde(path, user), base);
}

std::string PathMatcher::normalizeLiteral(std::string_view path, const std::optional<fs::path>& base) {
    return canonical(absolute(path, base));
}

bool PathMatcher::contains(std::string_view folder, std::string_view path) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path == folder) return true;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace zumbrel
