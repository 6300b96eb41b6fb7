#include "core/platform/SymbolicLinks.hpp"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// Links followed in one path before the rest is taken as written (the kernel's own limit).
constexpr int linkLimit = 40;
// A target longer than this is not read (the kernel allows 4096 bytes).
constexpr std::size_t longestTarget = 1u << 20;

}  // namespace

std::optional<std::string> linkTarget(const fs::path& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        // The target may have been cut: try again with more room.
        if (buffer.size() >= longestTarget) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::string resolvedPath(const fs::path& path, ParentSteps parentSteps) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error) absolute = path;
    if (parentSteps == ParentSteps::asWritten) absolute = absolute.lexically_normal();

    std::deque<std::string> queue;
    for (const auto& part : absolute.relative_path()) queue.push_back(part.string());

    std::string result;  // the root, written as ""
    int followed = 0;
    while (!queue.empty()) {
        const std::string part = std::move(queue.front());
        queue.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            result.erase(std::min(result.size(), result.rfind('/')));
            continue;
        }
        const std::string candidate = result + "/" + part;
        if (followed < linkLimit) {
            if (const auto target = linkTarget(candidate)) {
                std::vector<std::string> parts;
                for (const auto& piece : fs::path(*target)) {
                    const std::string text = piece.string();
                    if (!text.empty() && text != "/") parts.push_back(text);
                }
                queue.insert(queue.begin(), parts.begin(), parts.end());
                // A relative target continues from the link's folder, which `result` still is.
                if (target->starts_with('/')) result.clear();
                ++followed;
                continue;
            }
        }
        result = candidate;
    }
    return result.empty() ? "/" : result;
}

}  // namespace zumbrel
