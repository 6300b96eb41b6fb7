#include "core/store/ConfigStore.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/platform/Files.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

namespace {

// Fails with StoreError `missing` when nothing is at config.json while a regular file is at
// config.json.bak. Such a home lost its configuration; it isn't a new one. A configuration made
// afresh there would hold none of the user's accounts, and the write after it would copy it over
// the backup, the last copy of them. So reads and writes refuse until config.json is back (the
// backup restored) or the user removes the backup.
void refuseLostConfig(const std::filesystem::path& config) {
    int lookup = 0;
    if (files::lstatOf(config, &lookup) || lookup != ENOENT) return;
    const auto backup = files::statOf(AtomicFile::backupPath(config));
    if (backup && S_ISREG(backup->st_mode)) throw StoreError::missing(config.string());
}

// What recordOrganization's tests decide about the stored configuration: when `decided`, the
// answer to give; otherwise the index of the stored profile whose account takes the observed one.
struct Decision {
    bool decided = true;
    std::optional<Account> answer;
    size_t index = 0;
};

Decision decide(const ZumbrelConfig& config, const Profile& profile, const Account& observed) {
    for (size_t i = 0; i < config.profiles.size(); ++i) {
        const Profile& stored = config.profiles[i];
        if (!stored.isSameAccount(profile)) continue;
        if (!stored.account) return {};
        if (stored.account->organization || !observed.organization) return {true, stored.account};
        if (!stored.account->matches(observed)) return {true, stored.account};
        return {false, std::nullopt, i};
    }
    return {};
}

}  // namespace

ConfigStore::ConfigStore(ZumbrelPaths paths_)
    : paths(std::move(paths_)),
      document(
          paths.config(), paths.lockFile("config"),
          [config = paths.config()] {
              refuseLostConfig(config);
              return ZumbrelConfig();
          },
          [backup = paths.root() / versionOneBackupName](const std::filesystem::path& file) {
              // Every write passes here under the lock, whichever way it takes (an update, a
              // claim, a whole replacement): none makes a configuration afresh beside a backup.
              refuseLostConfig(file);
              backUpVersionOne(file, backup);
          }) {
    document.decodeValue = [user = paths.user()](const Json& j) { return ZumbrelConfig::decode(j, user); };
}

ZumbrelConfig ConfigStore::load() const {
    return document.read();
}

std::optional<Account> ConfigStore::recordOrganization(const Profile& profile, const Account& observed) const {
    if (const Decision first = decide(load(), profile, observed); first.decided) return first.answer;
    return update([&](ZumbrelConfig& config) -> std::optional<Account> {
        const Decision now = decide(config, profile, observed);
        if (now.decided) return now.answer;
        config.profiles[now.index].account = observed;
        return observed;
    });
}

void ConfigStore::backUpVersionOne(const std::filesystem::path& file, const std::filesystem::path& backup) {
    int lookup = 0;
    if (!files::lstatOf(file, &lookup) && lookup == ENOENT) return;

    const auto unreadable = [&] { return StoreError::io(file.string(), "couldn't read it again to back it up"); };
    const auto bytes = files::readAll(file);
    if (!bytes) throw unreadable();
    Json parsed;
    try {
        parsed = json::parse(*bytes);
    } catch (const json::DecodeError&) {
        throw unreadable();
    } catch (const nlohmann::json::exception&) {
        throw unreadable();
    }
    if (!parsed.is_object()) throw unreadable();

    // The version is read as the configuration reads it, so a file read as schema 1 (also one
    // that writes 1.0) is the file that gets backed up.
    const Json* version = json::member(parsed, "schemaVersion");
    if (!version) return;
    try {
        if (json::decode<std::int64_t>(*version) != 1) return;
    } catch (const json::DecodeError&) {
        return;
    }
    // Called under the configuration's lock, which guards every write of the backup too.
    AtomicFile::removeLeftovers(backup);
    AtomicFile::write(*bytes, backup);
}

}  // namespace zumbrel
