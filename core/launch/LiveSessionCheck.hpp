#pragma once

#include "core/launch/LaunchLog.hpp"
#include "core/profiles/ProfileRemoval.hpp"

namespace zumbrel {

// The session test that profile removal is given, over a home's launch log: whether a session
// launched on the profile still runs (LaunchLog::liveSessions). Unlike LaunchLog::hasActiveSession,
// which takes an unreadable log for an empty one, it throws the log's read error, so a removal
// refuses instead of trashing the folder of an account whose sessions it cannot see.
struct LiveSessionCheck {
    LiveSessionCheck() = delete;

    static ProfileRemoval::SessionCheck of(LaunchLog log);
};

}  // namespace zumbrel
