#include "core/profiles/GitWorktree.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/profiles/TrustCandidates.hpp"

namespace zumbrel {

namespace {

// Git's small files are read only up to this size.
constexpr std::size_t fileLimit = 4096;

std::string joined(std::string_view folder, std::string_view component) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
    return path;
}

std::optional<std::string> realPath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The nearest `.git` at or above `folder`, when it is a file; a `.git` folder (a main checkout) or
// link ends the search with none.
std::optional<std::string> nearestDotGit(std::string_view folder) {
    std::string d(folder);
    for (;;) {
        const std::string candidate = joined(d, ".git");
        if (const auto status = files::lstatOf(candidate)) {
            if (S_ISREG(status->st_mode)) return candidate;
            return std::nullopt;
        }
        std::string up = TrustCandidates::parent(d);
        if (up.empty() || up == d) return std::nullopt;
        d = std::move(up);
    }
}

// The file's text without trailing line ends; none when it is no regular file, too long, not UTF-8
// or empty.
std::optional<std::string> read(const std::string& path) {
    const auto snapshot = files::snapshotRegularFile(path, fileLimit);
    if (!snapshot || !unicode::isValid(snapshot->bytes)) return std::nullopt;
    std::string text = snapshot->bytes;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// The real path named by `text`, taken from `base` when relative; none when it does not exist.
std::optional<std::string> resolve(const std::optional<std::string>& text, const std::string& base) {
    if (!text) return std::nullopt;
    return realPath(text->starts_with('/') ? *text : joined(base, *text));
}

}  // namespace

std::optional<std::string> GitWorktree::mainCheckout(std::string_view folder) {
    static constexpr std::string_view prefix = "gitdir: ";
    const auto dotGit = nearestDotGit(folder);
    if (!dotGit) return std::nullopt;
    const auto pointer = read(*dotGit);
    if (!pointer || !pointer->starts_with(prefix)) return std::nullopt;

    const auto worktree = resolve(pointer->substr(prefix.size()), TrustCandidates::parent(*dotGit));
    if (!worktree) return std::nullopt;
    const auto common = resolve(read(joined(*worktree, "commondir")), *worktree);
    if (!common || !common->ends_with("/.git")) return std::nullopt;
    if (TrustCandidates::parent(*worktree) != *common + "/worktrees") return std::nullopt;

    const auto back = resolve(read(joined(*worktree, "gitdir")), *worktree);
    const auto self = realPath(*dotGit);
    if (!back || !self || *back != *self) return std::nullopt;
    return TrustCandidates::parent(*common);
}

}  // namespace zumbrel
