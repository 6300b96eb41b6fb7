#include "store/SessionHub.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zumbrel {

const std::vector<std::string>& SessionHub::folders(Provider provider) {
    static const std::vector<std::string> claude = {"projects", "file-history", "session-env"};
    static const std::vector<std::string> codex = {"sessions"};
    static const std::vector<std::string> none;
    switch (provider) {
        case Provider::claude:
            return claude;
        case Provider::codex:
            return codex;
        case Provider::antigravity:
            return none;
    }
    return none;
}

std::filesystem::path SessionHub::root(Provider provider) const {
    return paths_.history() / std::string(provider::cliName(provider));
}

bool SessionHub::isLinked(const Profile& profile) const {
    const std::string* folder = profile.home.path();
    if (!folder) return false;
    const std::filesystem::path base(*folder);
    const std::filesystem::path hub = root(profile.provider);
    for (const auto& name : folders(profile.provider)) {
        const auto target = linkDestination(base / name);
        if (!target || *target != (hub / name).string()) return false;
    }
    return true;
}

std::optional<std::string> SessionHub::linkDestination(const std::filesystem::path& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        // The target may have been cut: try again with more room.
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zumbrel
