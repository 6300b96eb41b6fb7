/*
 * Registers tool accounts as profile entries and moves them from pending to active or away again,
 * keeping the configuration, the folder on disk and the login record in step. Creation writes the
 * entry before the folder, and discarding removes the entry before the folder. Rules that depend
 * on stored entries are checked inside the update callback, where a throw stops the write. No
 * profile is cached between calls: each method builds its store from `paths` and works on what is
 * stored at that moment.
 */
#include "core/profiles/ProfileManager.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/model/Slug.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// The path's text without trailing "/" characters (a lone "/" stays).
std::string withoutTrailingSlash(const fs::path& path) {
    // With a trailing slash, lstat would follow a link and describe its target, so refuseLink
    // would miss it. "/a/b//" becomes "/a/b".
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Fails with linkedProfilesFolder when a symbolic link stands at the path: a folder reached
// through a link could not be removed again as Zumbrel's own.
void refuseLink(const fs::path& path) {
    const std::string text = withoutTrailingSlash(path);
    struct stat st {};
    // A path that can't be examined, such as one not created yet, counts as no link and passes.
    if (::lstat(text.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
    // A link's size is the length of its target, but some file systems report 0, hence the
    // fallback. A 12-character target gets 13 bytes, an unknown one 256.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = ::readlink(text.c_str(), buffer.data(), buffer.size());
    std::string target;
    // readlink adds no terminating zero, so the returned length sets the end. If it fails, the
    // target stays empty and the link is refused all the same.
    if (length > 0) target.assign(buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size()));
    throw ProfileError::linkedProfilesFolder(text, std::move(target));
}

// Whether the folder has no entry at all (hidden ones count); false when it cannot be listed.
bool isEmptyFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    // createPending therefore refuses a folder it can't look into, and also a plain file standing
    // at the path.
    if (!dir) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool isTrimmedSpace(char32_t c) {
    // A tab is a control character rather than a space separator, so it needs its own test.
    return c == U'\t' || unicode::isSpaceSeparator(c);
}

// The text without spaces (any space separator) and tabs at either end; line breaks stay.
std::string trimmed(std::string_view text) {
    const std::u32string scalars = unicode::decode(text);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && isTrimmedSpace(scalars[first])) ++first;
    while (last > first && isTrimmedSpace(scalars[last - 1])) --last;
    // For text made only of spaces, `first` and `last` both equal the size, and substr at that
    // position gives an empty string rather than throwing.
    return unicode::encode(std::u32string_view(scalars).substr(first, last - first));
}

// The pointer leads into `config.profiles`, so it holds only until that vector changes and must
// not outlive the update callback.
Profile* find(ZumbrelConfig& config, const ProfileID& id) {
    for (Profile& profile : config.profiles) {
        if (profile.id == id) return &profile;
    }
    return nullptr;
}

Profile& findOrThrow(ZumbrelConfig& config, const ProfileID& id) {
    if (Profile* profile = find(config, id)) return *profile;
    throw ProfileError::unknownProfile(id.rawValue);
}

}  // namespace

ProfileManager::ProfileManager(ZumbrelPaths paths, std::shared_ptr<const ProcessInspecting> inspector, Clock now)
    : paths(std::move(paths)), inspector(std::move(inspector)), now(now ? std::move(now) : Clock(systemNow)) {
    // `this->` matters here: the plain name is the parameter, which has been moved from and is
    // null by now.
    if (!this->inspector) throw std::invalid_argument("ProfileManager needs a process inspector");
}

fs::path ProfileManager::homeDirectory(Provider provider, std::string_view slug) const {
    return paths.profiles() / std::string(provider::rawValue(provider)) / std::string(slug) / "";
}

Profile ProfileManager::createPending(Provider provider, std::string name, std::string_view slug) const {
    if (provider == Provider::antigravity) throw ProfileError::singleProfileOnly(provider);

    const fs::path folder = homeDirectory(provider, slug);
    const std::string folderPath = withoutTrailingSlash(folder);

    // lstat looks at the last path component only, so each level is checked separately, outermost
    // first.
    refuseLink(paths.profiles());
    refuseLink(paths.profiles() / std::string(provider::rawValue(provider)));
    // A link at the folder itself would put the account somewhere Zumbrel can't remove it from.
    refuseLink(folderPath);

    // An empty folder already at the path is accepted and reused.
    if (files::exists(folderPath) && !isEmptyFolder(folderPath)) throw ProfileError::folderInUse(folderPath);

    const Time createdAt = now();
    Profile profile = Profile::make(provider, slug, std::move(name), ProfileHome::makePath(folderPath),
                                    ProfileState::pending, false, createdAt);

    const ConfigStore config(paths);
    // With the entry stored first, a run that dies before the folder is finished leaves a pending
    // profile that cleanupStalePending can find.
    config.update([&](ZumbrelConfig& value) { value.profiles.push_back(profile); });

    try {
        files::createDirectories(folderPath);
        if (provider == Provider::codex) files::writeAndSync(fs::path(folderPath) / "config.toml", codexConfig);
    } catch (...) {
        // Held here so that an exception thrown and swallowed during the undo can't replace it.
        const std::exception_ptr failure = std::current_exception();
        try {
            config.update([&](ZumbrelConfig& value) { value.forget(profile.id); });
        } catch (...) {
            // Whatever the undo throws, the first failure is the one to report.
        }
        std::rethrow_exception(failure);
    }
    return profile;
}

Profile ProfileManager::adopt(Provider provider, std::string name, std::string_view slug) const {
    if (provider != Provider::antigravity) throw ProfileError::adoptOnlyAntigravity(provider);
    const OperationLock notUninstalling = OperationLock::notUninstallingNow(paths);

    const Time createdAt = now();
    Profile profile = Profile::make(provider, slug, std::move(name), ProfileHome::makeDefault(),
                                    ProfileState::active, false, createdAt);

    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        // Looking inside the update means two adoptions at once can't both find no default
        // profile: the second sees the first one's entry and throws.
        for (const Profile& existing : config.profiles) {
            if (existing.provider == provider && existing.isDefault())
                throw ProfileError::alreadyAdopted(provider, existing.id);
        }
        config.profiles.push_back(profile);
    });
    return profile;
}

void ProfileManager::activate(const ProfileID& id) const {
    ConfigStore(paths).update([&](ZumbrelConfig& config) { findOrThrow(config, id).state = ProfileState::active; });
}

void ProfileManager::discardPending(const ProfileID& id) const {
    const ConfigStore config(paths);
    const std::optional<Profile> profile = config.load().profile(id);
    if (!profile) return;
    if (profile->state != ProfileState::pending) throw ProfileError::notPending(id);

    const Logins running = logins().read();
    // A recorded process that has ended doesn't block the discard, so a stale logins entry does no
    // harm.
    if (const auto it = running.find(id); it != running.end() && inspector->isAlive(it->second))
        throw ProfileError::loginInProgress(id);

    config.update([&](ZumbrelConfig& value) {
        // The state is checked again because the earlier load was a separate read: an activate in
        // between would otherwise lose a live profile. Here a missing entry throws, while at the
        // first check it returns quietly.
        const Profile* current = find(value, id);
        if (!current || current->state != ProfileState::pending) throw ProfileError::notPending(id);
        value.forget(id);
    });

    // Only a folder Zumbrel made for this profile is deleted; anything else is the user's.
    if (const auto folder = paths.ownedFolder(*profile)) {
        // The entry is already gone, so a folder that can't be fully deleted doesn't fail the
        // discard; what remains stays on disk.
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }

    logins().update([&](Logins& value) { value.erase(id); });
}

void ProfileManager::recordLogin(const ProfileID& id, const std::optional<ProcessFingerprint>& fingerprint) const {
    logins().update([&](Logins& value) {
        if (fingerprint) {
            value.insert_or_assign(id, *fingerprint);
        } else {
            // Erasing an id without an entry changes nothing, so clearing twice is fine.
            value.erase(id);
        }
    });
}

void ProfileManager::setHidden(const ProfileID& id, bool hidden) const {
    const OperationLock notUninstalling = OperationLock::notUninstallingNow(paths);
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        findOrThrow(config, id).hidden = hidden;
        // Done in the same update, so no reader finds a profile both hidden and pinned; pin()
        // keeps the same rule by refusing hidden ones. Showing the profile again doesn't restore
        // the pin.
        if (hidden && config.settings.pinnedProfile == id) config.settings.pinnedProfile.reset();
    });
}

void ProfileManager::pin(const ProfileID& id) const {
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        if (findOrThrow(config, id).hidden) throw ProfileError::hiddenProfile(id);
        // There is one pin slot, so pinning B while A is pinned replaces A.
        config.settings.pinnedProfile = id;
    });
}

void ProfileManager::unpin() const {
    ConfigStore(paths).update([](ZumbrelConfig& config) { config.settings.pinnedProfile.reset(); });
}

void ProfileManager::rename(const ProfileID& id, std::string_view name) const {
    const OperationLock notUninstalling = OperationLock::notUninstallingNow(paths);
    std::string newName = trimmed(name);
    // Checked before edit, so a blank name never opens a configuration update. The error carries
    // the untrimmed input.
    if (newName.empty()) throw Slug::Error(std::string(name));
    edit(id, [&](Profile& profile) { profile.name = newName; });
}

void ProfileManager::edit(const ProfileID& id, const std::function<void(Profile&)>& change) const {
    ConfigStore(paths).update([&](ZumbrelConfig& config) { change(findOrThrow(config, id)); });
}

JSONDocument<ProfileManager::Logins> ProfileManager::logins() const {
    // The factory supplies the starting value when no document exists, so a first read finds no
    // logins and a first update has a map to fill.
    return StateStore(paths).document<Logins>("logins", [] { return Logins{}; });
}

}  // namespace zumbrel
