/*
 * Keeps the list of launched sessions in a stored document and answers which of them still run.
 * `record` is the one method here that changes the list; it does its duplicate check, callbacks,
 * append and trimming inside a single document update. The queries read the stored list and ask
 * the inspector about each process they consider, walking from the newest record back.
 */
#include "core/launch/LaunchLog.hpp"

#include <utility>

#include "core/platform/Unicode.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

namespace {

// `lowered` must already be in lower case; only the recorded id is converted here. A record
// without an id matches nothing.
bool sameConversation(const std::optional<std::string>& recorded, const std::string& lowered) {
    return recorded && unicode::toLower(*recorded) == lowered;
}

}  // namespace

LaunchLog::LaunchLog(const ZumbrelPaths& paths, std::shared_ptr<const ProcessInspecting> inspector)
    : document_(StateStore(paths).document<std::vector<LaunchRecord>>(
          "launches", [] { return std::vector<LaunchRecord>{}; })),
      inspector_(std::move(inspector)) {}

std::optional<LaunchRecord> LaunchLog::record(const LaunchRecord& record, const std::function<void()>& authorize,
                                              const std::function<void()>& onCommit) const {
    return document_.update([&](std::vector<LaunchRecord>& records) -> std::optional<LaunchRecord> {
        if (record.sessionID) {
            const std::string lowered = unicode::toLower(*record.sessionID);
            for (auto it = records.rbegin(); it != records.rend(); ++it) {
                if (it->provider == record.provider && sameConversation(it->sessionID, lowered) &&
                    it->process != record.process && inspector_->isAlive(it->process))
                    return *it;
            }
        }
        // Must come before any change to `records`: a throw here leaves the update with the list
        // untouched.
        authorize();
        onCommit();
        // Measured before the append. With 200 stored, the list grows to 201 and `toDrop` is 1;
        // with 199 it reaches 200 and nothing is trimmed.
        const bool trim = records.size() >= limit;
        records.push_back(record);
        if (trim) {
            std::size_t toDrop = records.size() - limit;
            std::vector<LaunchRecord> kept;
            kept.reserve(records.size());
            for (auto& stored : records) {
                // Once enough records are dropped, the short circuit spares the rest a process
                // lookup. Records of unknown liveness are kept, because their sessions may still
                // run.
                if (toDrop > 0 && liveness(stored) == Liveness::exited) {
                    --toDrop;
                    continue;
                }
                kept.push_back(std::move(stored));
            }
            records = std::move(kept);
        }
        return std::nullopt;
    });
}

LaunchLog::Liveness LaunchLog::liveness(const LaunchRecord& record) const {
    // A fingerprint settles the question either way: a different one means the id now belongs to
    // another process. Only without one is existence asked, and a process that exists but gives no
    // fingerprint stays unknown.
    if (const auto current = inspector_->fingerprint(record.process.pid))
        return *current == record.process ? Liveness::alive : Liveness::exited;
    const auto exists = inspector_->processExists(record.process.pid);
    return exists == false ? Liveness::exited : Liveness::unknown;
}

bool LaunchLog::isActive(const LaunchRecord& record) const {
    return inspector_->isAlive(record.process);
}

std::vector<LaunchRecord> LaunchLog::all() const {
    try {
        return document_.read();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<LaunchRecord> LaunchLog::records() const {
    return document_.read();
}

std::vector<LaunchRecord> LaunchLog::runningOf(const std::vector<LaunchRecord>& records,
                                               const std::optional<ProfileID>& profile) const {
    std::vector<LaunchRecord> result;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (profile && it->profileID != *profile) continue;
        if (isActive(*it)) result.push_back(*it);
    }
    return result;
}

std::vector<LaunchRecord> LaunchLog::active(const std::optional<ProfileID>& profile) const {
    return runningOf(all(), profile);
}

std::vector<LaunchRecord> LaunchLog::liveSessions(const std::optional<ProfileID>& profile) const {
    return runningOf(records(), profile);
}

// Has its own loop instead of using `active`, so it stops at the first match and checks liveness
// only for records of this conversation.
std::optional<LaunchRecord> LaunchLog::running(Provider provider, const std::string& session) const {
    const std::string lowered = unicode::toLower(session);
    const auto records = all();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->provider == provider && sameConversation(it->sessionID, lowered) && isActive(*it)) return *it;
    }
    return std::nullopt;
}

bool LaunchLog::hasActiveSession(const ProfileID& profile) const {
    return !active(profile).empty();
}

}  // namespace zumbrel
