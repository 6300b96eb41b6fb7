#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// The named state documents: <home>/state/<name>.json, each guarded by <home>/locks/state-<name>.lock.
class StateStore {
public:
    explicit StateStore(ZumbrelPaths paths) : paths_(std::move(paths)) {}

    const ZumbrelPaths& paths() const { return paths_; }

    // The document named `name` with `makeDefault` as the value of a missing file. Touches no file;
    // fails (StoreError) only for a name that is not one plain file name.
    template <class Value>
    JSONDocument<Value> document(std::string_view name, std::function<Value()> makeDefault) const {
        return JSONDocument<Value>(paths_.stateFile(std::string(name) + ".json"),
                                   paths_.lockFile("state-" + std::string(name)), std::move(makeDefault));
    }

    // The usage snapshots of every account, keyed by profile id.
    JSONDocument<std::map<ProfileID, UsageSnapshot>> snapshots() const {
        return document<std::map<ProfileID, UsageSnapshot>>("snapshots", [] {
            return std::map<ProfileID, UsageSnapshot>{};
        });
    }

private:
    ZumbrelPaths paths_;
};

}  // namespace zumbrel
