/*
 * Wraps a launch log in a closure that owns it and queries it on each call.
 */
#include "core/launch/LiveSessionCheck.hpp"

#include <utility>

namespace zumbrel {

ProfileRemoval::SessionCheck LiveSessionCheck::of(LaunchLog log) {
    return [log = std::move(log)](const ProfileID& id) { return !log.liveSessions(id).empty(); };
}

}  // namespace zumbrel
