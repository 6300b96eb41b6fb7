#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/model/Profile.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// config.json in the home folder, bound to its lock file (locks/config.lock, shared with the
// command-line helper) and its schema-1 backup. The only way the configuration is read or changed.
//
// A plain value: nothing is cached, every `load` and `update` reads the file again.
struct ConfigStore {
    // The name of the copy of a schema-1 file, kept beside config.json when it is first replaced.
    static constexpr std::string_view versionOneBackupName = "config.v1.json";

    ZumbrelPaths paths;
    // Reads with the real user of `paths` (for the home folder behind a tilde in a schema-1
    // project) and backs a schema-1 file up before replacing it.
    JSONDocument<ZumbrelConfig> document;

    explicit ConfigStore(ZumbrelPaths paths);

    // The configuration, without a lock; the empty configuration when there is no file (nothing
    // is created). Fails with StoreError as a document read does, and with ZumbrelConfig::Error
    // when the file breaks one of the configuration's rules. When the file is gone while its
    // ".bak" copy is still there, this and every write fail with StoreError `missing`, whose
    // sentence says how to restore the copy.
    ZumbrelConfig load() const;

    // Under the lock: reads the configuration, lets `body` change it, validates the result and
    // writes it; gives the body's result. When the read, the body or the validation fails,
    // nothing is written and the failure is passed on.
    template <class Body>
    auto update(Body&& body) const {
        using Result = std::remove_cvref_t<std::invoke_result_t<Body&, ZumbrelConfig&>>;
        return document.update([&](ZumbrelConfig& config) -> Result {
            if constexpr (std::is_void_v<Result>) {
                body(config);
                config.validate();
            } else {
                Result result = body(config);
                config.validate();
                return result;
            }
        });
    }

    // Fills in the organization that a poll or a sign-in observed for an account recorded
    // without one. `profile` is the profile as the caller knows it; the stored profile must be
    // the same account (Profile::isSameAccount). Gives the stored profile's account after the call
    // (none when there is no such profile or it has no recorded account). The file is written only
    // when the organization is filled in: the tests are made without the lock and made again
    // under it, so a change in between is respected.
    std::optional<Account> recordOrganization(const Profile& profile, const Account& observed) const;

    // Called before config.json (`file`) is replaced: when it holds a schema-1 configuration, its
    // bytes are written unchanged to `backup`. Fails with StoreError `io` when the file exists
    // but can't be read or isn't a JSON object, which stops the write.
    static void backUpVersionOne(const std::filesystem::path& file, const std::filesystem::path& backup);
};

}  // namespace zumbrel
