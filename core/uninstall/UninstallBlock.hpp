#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/launch/LaunchRecord.hpp"
#include "core/model/ProfileID.hpp"

namespace zumbrel {

// A launched session that still runs.
struct RunningSession {
    LaunchRecord record;
    // Started in a terminal whose window has since been closed: the process has no terminal any
    // more, so the user cannot quit it there.
    bool leftover = false;

    // "<id> (pid <pid>) in <folder>", followed by " · no terminal: left over from a closed window"
    // for a leftover.
    std::string description() const;

    bool operator==(const RunningSession&) const = default;
};

// Something that prevents uninstalling right now.
struct UninstallBlock {
    struct SessionsRunning {
        std::vector<RunningSession> sessions;
        bool operator==(const SessionsRunning&) const = default;
    };
    struct LoginsRunning {
        std::vector<ProfileID> ids;
        bool operator==(const LoginsRunning&) const = default;
    };
    // Another account operation holds its lock.
    struct Busy {
        bool operator==(const Busy&) const = default;
    };

    std::variant<SessionsRunning, LoginsRunning, Busy> value;

    static UninstallBlock sessionsRunning(std::vector<RunningSession> sessions) {
        return {SessionsRunning{std::move(sessions)}};
    }
    static UninstallBlock loginsRunning(std::vector<ProfileID> ids) { return {LoginsRunning{std::move(ids)}}; }
    static UninstallBlock busy() { return {Busy{}}; }

    // "Quit these sessions first: ….", "Finish or cancel these logins first: ….", or the busy
    // sentence.
    std::string description() const;

    bool operator==(const UninstallBlock&) const = default;
};

}  // namespace zumbrel
