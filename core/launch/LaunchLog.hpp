#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/launch/LaunchRecord.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// Every coding session started through the command-line helper, oldest first, in the state
// document "launches". The helper records; the app and the other parts only read. Whether a session
// still runs is never stored: it is asked of the process table at every question, by fingerprint
// (id and start time), so an id the system has since given to another program does not count.
//
// A plain value; copies may be used from any thread. Reads take no lock (the file is always
// replaced whole); `record` and `withRecords` take the document's lock.
class LaunchLog {
public:
    // The number of records the log aims to keep; records that may still run are kept beyond it.
    static constexpr std::size_t limit = 200;

    enum class Liveness { alive, exited, unknown };

    LaunchLog(const ZumbrelPaths& paths, std::shared_ptr<const ProcessInspecting> inspector);

    // Under the document's lock: when the record carries a conversation id and another process that
    // is still running already holds the same conversation of the same tool (ids compared ignoring
    // case, whatever the profile), gives that record and stores nothing; neither callback runs.
    // Otherwise calls `authorize` (which may refuse by throwing; nothing is stored then), then
    // `onCommit`, appends the record and, when 200 or more records were stored before, drops the
    // oldest records known to have exited until 200 remain or none such is left. Gives none when
    // stored. Throws the store's errors and whatever `authorize` throws. The callbacks run while the
    // lock is held and must not use this log's lock again.
    std::optional<LaunchRecord> record(const LaunchRecord& record, const std::function<void()>& authorize,
                                       const std::function<void()>& onCommit) const;

    // alive: the process table gives the recorded fingerprint. exited: it gives another one for
    // the id, or says the process does not exist. unknown: it cannot tell.
    Liveness liveness(const LaunchRecord& record) const;
    // The recorded process is the same process and still runs.
    bool isActive(const LaunchRecord& record) const;

    // Every record, oldest first; empty when the document cannot be read.
    std::vector<LaunchRecord> all() const;
    // Every record, oldest first; read errors are thrown.
    std::vector<LaunchRecord> records() const;

    // Runs `body` on the records while holding the document's lock (waiting at most `timeout`),
    // and gives its result; nothing is written. Lock and read errors are thrown.
    template <class Body>
    auto withRecords(Duration timeout, Body&& body) const {
        return document_.locked(timeout, [&](std::vector<LaunchRecord>& records) {
            return body(static_cast<const std::vector<LaunchRecord>&>(records));
        });
    }

    // The running records, newest first, of one profile (exact id) or of all when none; empty when
    // the document cannot be read.
    std::vector<LaunchRecord> active(const std::optional<ProfileID>& profile) const;
    // The same, but read errors are thrown.
    std::vector<LaunchRecord> liveSessions(const std::optional<ProfileID>& profile) const;
    // The newest running record of the tool's conversation `session` (id compared ignoring case).
    std::optional<LaunchRecord> running(Provider provider, const std::string& session) const;
    // Whether the profile has a running session.
    bool hasActiveSession(const ProfileID& profile) const;

    const JSONDocument<std::vector<LaunchRecord>>& document() const { return document_; }

private:
    std::vector<LaunchRecord> runningOf(const std::vector<LaunchRecord>& records,
                                        const std::optional<ProfileID>& profile) const;

    JSONDocument<std::vector<LaunchRecord>> document_;
    std::shared_ptr<const ProcessInspecting> inspector_;
};

}  // namespace zumbrel
