#pragma once

#include <map>
#include <string>
#include <variant>

#include "core/model/ProfileID.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// The identity records as a resolution sees them: which account each profile was last seen
// signed into, or why they could not be read. An unreadable ledger matters only where a project
// lists accounts by name.
struct IdentityState {
    struct Loaded {
        std::map<ProfileID, IdentityRecord> records;
        bool operator==(const Loaded&) const = default;
    };
    struct Unreadable {
        // The read error's sentence.
        std::string text;
        bool operator==(const Unreadable&) const = default;
    };
    std::variant<Loaded, Unreadable> value;

    static IdentityState loaded(std::map<ProfileID, IdentityRecord> records = {}) {
        return IdentityState{Loaded{std::move(records)}};
    }
    static IdentityState unreadable(std::string text) { return IdentityState{Unreadable{std::move(text)}}; }

    // The "identities" state document, read whole without its lock; a missing file is the empty
    // map. Never fails: a read error becomes `unreadable` with its sentence.
    static IdentityState read(const ZumbrelPaths& paths);

    // The records when loaded; nullptr when unreadable.
    const std::map<ProfileID, IdentityRecord>* records() const;

    bool operator==(const IdentityState&) const = default;
};

}  // namespace zumbrel
