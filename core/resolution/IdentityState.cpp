/*
 * Loads the identity records and turns a thrown read error into a value, so callers decide whether
 * it matters.
 */
#include "core/resolution/IdentityState.hpp"

#include <exception>

namespace zumbrel {

IdentityState IdentityState::read(const ZumbrelPaths& paths) {
    try {
        return loaded(IdentityLedger(paths).read());
    } catch (const std::exception& error) {
        return unreadable(error.what());
    }
}

const std::map<ProfileID, IdentityRecord>* IdentityState::records() const {
    // Null here means unreadable, not empty.
    const auto* state = std::get_if<Loaded>(&value);
    return state ? &state->records : nullptr;
}

}  // namespace zumbrel
