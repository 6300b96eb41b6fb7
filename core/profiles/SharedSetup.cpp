#include "core/profiles/SharedSetup.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/model/ToolFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Random.hpp"
#include "core/platform/Unicode.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/FileMove.hpp"
#include "core/store/SessionHub.hpp"
#include "core/support/Json.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view codexConfigName = "config.toml";
// What a profile's own Codex configuration holds when it had none before it was linked: the
// profile's credentials stay in its folder.
constexpr std::string_view fileStoreSetting = "cli_auth_credentials_store = \"file\"\n";

// The file's text, following links; none when it is not a regular file or cannot be read.
std::optional<std::string> readRegular(const fs::path& path) {
    const auto status = files::statOf(path);
    if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
    return files::readAll(path);
}

std::optional<std::string> realPath(const fs::path& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so whatever is at
// `target` (a link) is replaced in one step.
void replaceWithFile(const fs::path& target, std::string_view bytes) {
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + "." + random::uuid());
    {
        const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) throw FileSystemError("create", temporary, errno);
        try {
            const char* data = bytes.data();
            size_t left = bytes.size();
            while (left > 0) {
                const ssize_t n = ::write(fd.get(), data, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw FileSystemError("write", temporary, errno);
                }
                data += n;
                left -= static_cast<size_t>(n);
            }
            if (::fsync(fd.get()) != 0) throw FileSystemError("flush", temporary, errno);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileSystemError("replace", target, error);
    }
}

}  // namespace

std::optional<fs::path> SharedSetup::defaultHome(Provider provider) const {
    const auto name = provider::defaultFolderName(provider);
    if (!name) return std::nullopt;
    return realHome_ / *name;
}

std::filesystem::path SharedSetup::lockPath() const {
    return paths_.state() / "shared-setup.lock";
}

std::vector<std::string> SharedSetup::sharedItems(Provider provider) const {
    std::vector<std::string> shared = provider::setupItems(provider);
    if (provider != Provider::codex) return shared;
    const fs::path config = *defaultHome(provider) / std::string(codexConfigName);
    if (!files::exists(config)) return shared;
    const auto text = readRegular(config);
    const bool suitable = text && unicode::isValid(*text) && credentialStore(*text).value_or("file") == "file";
    if (!suitable) std::erase(shared, std::string(codexConfigName));
    return shared;
}

void SharedSetup::link(const Profile& profile) const {
    // Only Zumbrel's own folders: a profile pointed at the default folder itself would have its
    // items replaced by links to themselves.
    const auto folder = paths_.ownedFolder(profile);
    if (!folder) return;
    const auto defaults = defaultHome(profile.provider);
    if (!defaults) return;
    if (const auto a = realPath(*folder), b = realPath(*defaults); a && b && *a == *b) return;

    FileLock::withExclusiveLock(lockPath(), FileLock::defaultTimeout, [&] {
        const auto shared = sharedItems(profile.provider);
        for (const auto& name : shared) {
            const fs::path source = *defaults / name;
            // Nothing to share: a real item of the profile's own stays as it is.
            if (!files::exists(source)) continue;
            link(*folder / name, source, profile.id, name);
        }
        if (profile.provider == Provider::codex) {
            const auto again = sharedItems(profile.provider);
            if (std::find(again.begin(), again.end(), codexConfigName) == again.end())
                keepOwnCodexConfig(*folder, profile.id, *defaults / std::string(codexConfigName));
        }
    });
}

void SharedSetup::link(const fs::path& destination, const fs::path& source, const ProfileID& id,
                       const std::string& item) const {
    try {
        if (const auto text = SessionHub::linkDestination(destination)) {
            if (*text == source.string()) return;
            if (::unlink(destination.c_str()) != 0) throw FileSystemError("remove the link", destination, errno);
        } else if (files::exists(destination)) {
            const fs::path aside = backup(destination);
            if (FileMove::renameNoReplace(destination, aside) != 0)
                throw FileSystemError("move aside", destination, errno);
        }
        files::createDirectories(destination.parent_path());
        if (::symlink(source.c_str(), destination.c_str()) != 0) throw FileSystemError("link", destination, errno);
    } catch (const FileSystemError& failure) {
        throw SharedSetupError::unexpected(id, item, failure.what());
    }
}

fs::path SharedSetup::backup(const fs::path& item) {
    const std::string base = item.filename().string() + ".before-shared";
    fs::path candidate = item.parent_path() / base;
    for (int counter = 2; files::exists(candidate); ++counter)
        candidate = item.parent_path() / (base + "-" + std::to_string(counter));
    return candidate;
}

void SharedSetup::keepOwnCodexConfig(const fs::path& folder, const ProfileID& id,
                                     const fs::path& defaultConfig) const {
    const fs::path own = folder / std::string(codexConfigName);
    if (SessionHub::linkDestination(own) != defaultConfig.string()) return;
    try {
        const fs::path saved = folder / (std::string(codexConfigName) + ".before-shared");
        if (files::exists(saved)) {
            const auto status = files::lstatOf(saved);
            if (status && S_ISDIR(status->st_mode)) {
                // A folder cannot replace a link in one rename.
                if (::unlink(own.c_str()) != 0) throw FileSystemError("remove the link", own, errno);
                if (FileMove::renameNoReplace(saved, own) != 0) throw FileSystemError("move back", saved, errno);
            } else if (::rename(saved.c_str(), own.c_str()) != 0) {
                // The rename replaces the link itself, so the profile is never left without one.
                throw FileSystemError("move back", saved, errno);
            }
        } else {
            replaceWithFile(own, fileStoreSetting);
        }
    } catch (const FileSystemError& failure) {
        throw SharedSetupError::unexpected(id, std::string(codexConfigName), failure.what());
    }
}

bool SharedSetup::isLinked(const Profile& profile) const {
    const std::string* home = profile.home.path();
    const auto defaults = defaultHome(profile.provider);
    if (!home || !defaults) return false;
    const fs::path folder(*home);
    const auto shared = sharedItems(profile.provider);
    for (const auto& name : provider::setupItems(profile.provider)) {
        if (std::find(shared.begin(), shared.end(), name) != shared.end()) continue;
        if (SessionHub::linkDestination(folder / name) == (*defaults / name).string()) return false;
    }
    for (const auto& name : shared) {
        const fs::path source = *defaults / name;
        if (!files::exists(source)) continue;
        if (SessionHub::linkDestination(folder / name) != source.string()) return false;
    }
    return true;
}

std::vector<std::string> SharedSetup::mcpArguments(const std::vector<std::string>& arguments) const {
    for (const auto& argument : arguments)
        if (argument.starts_with("--mcp-config") || argument == "--strict-mcp-config") return {};
    const fs::path file = realHome_ / ".claude.json";
    const auto text = readRegular(file);
    if (!text) return {};
    try {
        const Json document = json::parse(*text);
        const auto servers = document.is_object() ? document.find("mcpServers") : document.end();
        if (servers == document.end() || !servers->is_object()) return {};
    } catch (const std::exception&) {
        return {};
    }
    return {"--mcp-config=" + file.string()};
}

std::optional<std::string> SharedSetup::credentialStore(std::string_view codexConfig) {
    static const Regex setting(R"(^["']?cli_auth_credentials_store["']?\s*=\s*["']([^"']*)["'])");
    const std::string text = withoutStringsAndComments(codexConfig);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.starts_with('[')) return std::nullopt;
        if (const auto match = setting.search(line)) return match->groups.at(1).value_or("");
        start = end + 1;
    }
    return std::nullopt;
}

std::string SharedSetup::withoutStringsAndComments(std::string_view toml) {
    std::string out;
    out.reserve(toml.size());
    std::string_view multiLine;  // the open multi-line string's delimiter, or empty
    char singleLine = 0;         // the open single-line string's quote, or 0
    size_t i = 0;
    while (i < toml.size()) {
        const char c = toml[i];
        const std::string_view rest = toml.substr(i);
        if (!multiLine.empty()) {
            if (rest.starts_with(multiLine)) {
                out += "\"\"";
                i += 3;
                multiLine = {};
                continue;
            }
            if (c == '\n') out += '\n';
            i += (c == '\\' && multiLine == "\"\"\"") ? 2 : 1;
            continue;
        }
        if (singleLine) {
            out += c;
            if (c == '\\' && singleLine == '"' && i + 1 < toml.size()) {
                out += toml[i + 1];
                i += 2;
                continue;
            }
            if (c == singleLine || c == '\n') singleLine = 0;
            ++i;
            continue;
        }
        if (rest.starts_with("\"\"\"") || rest.starts_with("'''")) {
            multiLine = rest.starts_with("\"\"\"") ? std::string_view("\"\"\"") : std::string_view("'''");
            i += 3;
            continue;
        }
        if (c == '#') {
            while (i < toml.size() && toml[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') singleLine = c;
        out += c;
        ++i;
    }
    return out;
}

}  // namespace zumbrel
