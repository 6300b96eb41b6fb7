#include "core/store/ZumbrelPaths.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/Json.hpp"
#include "core/support/Shell.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The text as shown inside a message: control characters made visible.
std::string shown(std::string_view text) {
    std::string out;
    for (char32_t c : unicode::decode(text)) out += unicode::isControl(c) ? std::string("\xEF\xBF\xBD") : unicode::encode(c);
    return out;
}

// The path as text, absolute, without "." and ".." parts and without a trailing "/" (unless it is
// "/" itself). The empty path stays empty.
std::string normalisedText(const fs::path& path) {
    if (path.empty()) return {};
    fs::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code ec;
        const fs::path current = fs::current_path(ec);
        if (ec) return {};
        absolute = current / path;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool isOwnedByThisProcess(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

bool hasGroupOrOtherBits(const struct stat& st) {
    return (st.st_mode & 077) != 0;
}

// The names in a folder, or none when it cannot be listed.
std::optional<std::vector<std::string>> entriesOf(const fs::path& dir) {
    try {
        return files::entries(dir);
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

// The empty marker file that makes a folder recognisable as a home. Never replaces anything that
// is already there and never follows a link.
void writeMarker(const fs::path& marker) {
    const UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool isListedHomeEntry(std::string_view name) {
    static constexpr std::string_view listed[] = {
        "config.json", "config.json.bak", "config.v1.json", "config.v1.json.bak", "state",
        "locks",       "profiles",        "history",        ".DS_Store",
    };
    for (auto entry : listed)
        if (name == entry) return true;
    // Temporary files of interrupted atomic writes of the configuration.
    if (name.ends_with(".tmp") && (name.starts_with(".config.json.") || name.starts_with(".config.v1.json.")))
        return true;
    return false;
}

// config.json as a home writes it: an object with a whole-number "schemaVersion" and a
// "profiles" member of any value.
bool looksLikeConfig(const fs::path& config) {
    // Only a regular file is read (a named pipe is never waited on).
    const auto bytes = files::readAll(config);
    if (!bytes) return false;
    try {
        const Json document = json::parse(*bytes);
        if (!document.is_object()) return false;
        const auto version = document.find("schemaVersion");
        if (version == document.end()) return false;
        bool whole = version->is_number_integer();  // signed and unsigned integers alike
        if (version->is_number_float()) {
            const double d = version->get<double>();
            whole = std::isfinite(d) && std::trunc(d) == d;
        }
        return whole && document.contains("profiles");
    } catch (const json::DecodeError&) {
        return false;
    }
}

// POSIX access-control list tags, as stored in the "system.posix_acl_access" attribute.
constexpr std::uint16_t aclUserObj = 0x01;
constexpr std::uint16_t aclUser = 0x02;
constexpr std::uint16_t aclGroupObj = 0x04;
constexpr std::uint16_t aclGroup = 0x08;
constexpr std::uint16_t aclMask = 0x10;
constexpr std::uint16_t aclOther = 0x20;
constexpr std::uint32_t aclVersion = 2;

std::uint32_t littleEndian(const unsigned char* bytes, size_t count) {
    std::uint32_t value = 0;
    for (size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// Whether a stored POSIX access list grants anything beyond the owner/group/other mode bits: a
// named user or group, or a mask (which only exists beside such entries). A list that cannot be
// read counts as granting.
bool posixListGrants(const std::vector<unsigned char>& bytes) {
    constexpr size_t headerSize = 4;
    constexpr size_t entrySize = 8;
    if (bytes.size() < headerSize || (bytes.size() - headerSize) % entrySize != 0) return true;
    if (littleEndian(bytes.data(), 4) != aclVersion) return true;
    for (size_t at = headerSize; at < bytes.size(); at += entrySize) {
        const auto tag = static_cast<std::uint16_t>(littleEndian(bytes.data() + at, 2));
        switch (tag) {
            case aclUserObj:
            case aclGroupObj:
            case aclOther:
                break;
            case aclUser:
            case aclGroup:
            case aclMask:
                return true;
            default:  // a tag we cannot read
                return true;
        }
    }
    return false;
}

// The extended attribute's bytes; none with `*errorNumber` set when it cannot be read.
std::optional<std::vector<unsigned char>> attribute(const fs::path& path, const char* name, int* errorNumber) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) {
            *errorNumber = errno;
            return std::nullopt;
        }
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        const ssize_t got = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<size_t>(got));
            return bytes;
        }
        // The attribute grew between the two calls: ask for its size again.
        if (errno != ERANGE) {
            *errorNumber = errno;
            return std::nullopt;
        }
    }
    *errorNumber = ERANGE;
    return std::nullopt;
}

bool isAbsence(int errorNumber) {
    // No such attribute, or a file system without access-control lists.
    return errorNumber == ENODATA || errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP;
}


}  // namespace

ZumbrelPaths::ZumbrelPaths(const std::filesystem::path& root, RealUser user)
    : root_(std::filesystem::absolute(root).lexically_normal()), user_(std::move(user)) {
    // lexically_normal keeps a trailing separator as an empty last element; drop it.
    if (root_.has_relative_path() && root_.filename().empty()) root_ = root_.parent_path();
}

ZumbrelPaths ZumbrelPaths::resolve(const std::map<std::string, std::string>& environment, const RealUser& user) {
    if (auto it = environment.find("ZUMBREL_HOME"); it != environment.end() && !it->second.empty())
        return ZumbrelPaths(it->second, user);
    return ZumbrelPaths(user.home / ".zumbrel", user);
}

ZumbrelPaths ZumbrelPaths::resolveFromProcess(const RealUser& user) {
    const char* home = std::getenv("ZUMBREL_HOME");
    if (home && *home) return ZumbrelPaths(home, user);
    return ZumbrelPaths(user.home / ".zumbrel", user);
}

std::filesystem::path ZumbrelPaths::lockFile(std::string_view name) const {
    if (!isPlainFileName(name))
        throw StoreError::io((locks() / shown(name)).string(), "isn't a valid name for a lock file");
    return locks() / (std::string(name) + ".lock");
}

std::filesystem::path ZumbrelPaths::stateFile(std::string_view name) const {
    if (!isPlainFileName(name))
        throw StoreError::io((state() / shown(name)).string(), "isn't a valid name for a state file");
    return state() / std::string(name);
}

std::string ZumbrelPaths::perProfileName(std::string_view prefix, const ProfileID& id) const {
    if (!id.isValid())
        throw StoreError::io(root_.string(), "'" + shown(id.rawValue) +
                                                 "' isn't a valid profile id, so no file is named after it");
    return std::string(prefix) + id.rawValue;
}

void ZumbrelPaths::prepare() const {
    if (!files::statOf(root_)) {
        try {
            files::createDirectories(root_.parent_path());
        } catch (const FileSystemError&) {
            // Ignored: the mkdir below fails as well and nothing is written.
        }
        if (::mkdir(root_.c_str(), 0700) == 0) {
            // The umask may have taken bits away, never added them; make sure of 0700 anyway.
            ::chmod(root_.c_str(), 0700);
            writeMarker(marker());
        }
        return;
    }

    const auto entries = entriesOf(root_);
    if (entries && entries->empty()) {
        writeMarker(marker());
    } else if (!isZumbrelHome()) {
        return;  // not ours: leave it alone
    }

    // Tighten the folder itself (never its contents), and only a folder of this user.
    if (const auto st = files::statOf(root_);
        st && S_ISDIR(st->st_mode) && isOwnedByThisProcess(*st) && hasGroupOrOtherBits(*st)) {
        ::chmod(root_.c_str(), 0700);
    }
}

bool ZumbrelPaths::isZumbrelHome() const {
    const std::string path = normalisedText(root_);
    if (path == "/") return false;
    const std::string home = normalisedText(user_.home);
    if (!home.empty() && path == home) return false;
    if (!home.empty() && path == normalisedText(user_.home / ".zumbrel")) return true;

    if (const auto st = files::lstatOf(marker()); st && S_ISREG(st->st_mode)) return true;

    if (!looksLikeConfig(config())) return false;
    const auto entries = entriesOf(root_);
    if (!entries) return false;
    for (const auto& name : *entries)
        if (!isListedHomeEntry(name)) return false;
    return true;
}

std::optional<ZumbrelPaths::PrivacyIssue> ZumbrelPaths::privacy(SystemWords words) const {
    const auto st = files::statOf(root_);
    if (!st || !isZumbrelHome()) return std::nullopt;

    const std::string path = normalisedText(root_);
    PrivacyIssue issue;
    issue.title = HomePath::abbreviate(path, user_.home.string()) + " is readable by others";
    if (isOwnedByThisProcess(*st)) {
        if (!hasGroupOrOtherBits(*st)) return std::nullopt;
        issue.problem = path + " can be read by other users on this " + words.computer() +
                        ", and it holds your accounts' logins.";
        issue.fix = Shell::command({"chmod", "700", path});
    } else {
        issue.problem = path + " belongs to another user, so other people on this " + words.computer() +
                        " may read your accounts' logins.";
        issue.fix = Shell::command({"sudo", "chown", "-R", user_.name, path}) + " && " +
                    Shell::command({"chmod", "700", path});
    }
    return issue;
}

std::optional<std::string> ZumbrelPaths::privacyProblem() const {
    const auto issue = privacy();
    if (!issue) return std::nullopt;
    return issue->problem + " Fix: " + issue->fix;
}

bool ZumbrelPaths::isProvablyPrivate() const {
    if (!isZumbrelHome()) return false;
    const auto st = files::statOf(root_);
    if (!st || !isOwnedByThisProcess(*st) || hasGroupOrOtherBits(*st)) return false;
    return !hasAllowEntry(root_);
}

bool ZumbrelPaths::hasAllowEntry(const std::filesystem::path& path) {
    int error = 0;
    if (const auto posix = attribute(path, "system.posix_acl_access", &error)) return posixListGrants(*posix);
    if (!isAbsence(error)) return true;
    // An NFSv4 list is not interpreted: its presence alone may grant others access.
    if (attribute(path, "system.nfs4_acl", &error)) return true;
    return !isAbsence(error);
}

std::optional<std::filesystem::path> ZumbrelPaths::ownedFolder(const Profile& profile) const {
    const std::string* home = profile.home.path();
    if (!home || home->empty()) return std::nullopt;

    const std::string prefix = std::string(provider::cliName(profile.provider)) + "-";
    const std::string& id = profile.id.rawValue;
    if (!id.starts_with(prefix)) return std::nullopt;
    const std::string slug = id.substr(prefix.size());
    if (!Slug::isValid(slug)) return std::nullopt;

    const std::string raw(provider::rawValue(profile.provider));
    const fs::path expected = profiles() / raw / slug;

    // No symbolic link on the way into the folder, whether or not its target exists.
    for (const fs::path& step : {profiles(), profiles() / raw, expected}) {
        if (const auto st = files::lstatOf(step); st && S_ISLNK(st->st_mode)) return std::nullopt;
    }

    char resolved[PATH_MAX];
    if (::realpath(home->c_str(), resolved)) {
        const std::string homeResolved = resolved;
        if (!::realpath(expected.c_str(), resolved)) return std::nullopt;
        if (homeResolved != resolved) return std::nullopt;
        return expected;
    }
    // Something that does not resolve but is there (a dangling link) is not a folder we own.
    if (files::exists(*home)) return std::nullopt;
    if (normalisedText(*home) != normalisedText(expected)) return std::nullopt;
    return expected;
}

}  // namespace zumbrel
