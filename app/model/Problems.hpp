#pragma once

#include <QtCore/QFuture>

#include <optional>
#include <string_view>

#include "core/store/ProblemLog.hpp"

namespace zumbrel {

// The app's one front of the problem log: any part of the app records a problem with a call that
// never blocks and never fails. The writes run one after another, in the order recorded, on one
// background worker; the uninstall flow switches recording off while it removes the home folder.
//
// Process-wide. Everything here is called on the GUI thread, where the log and the log put aside
// are read and changed; only the writes run elsewhere.
class Problems {
public:
    Problems() = delete;

    // The log problems go to from now on; none drops them. The app model sets it once it exists.
    static void setLog(std::optional<ProblemLog> log);
    static const std::optional<ProblemLog>& log();

    // Queues one write of the problem to the current log and returns at once; without a log
    // (before the app model sets one, or while suspended) the problem is dropped.
    static void record(std::string_view area, std::string_view message);

    // Puts the log aside at once, so that problems recorded from now on are dropped, not kept
    // for later; the future finishes once every write queued before has run.
    static QFuture<void> suspend();
    // Brings back the log put aside, unless a new one was set meanwhile; harmless without a
    // suspend.
    static void resume();

    // Finishes once every write queued before the call has run. It runs nothing itself, so
    // waiting on it from any thread is safe.
    static QFuture<void> drained();
    // The same, blocking the caller: for the quit path, after the model has stopped.
    static void waitUntilDrained();
};

// The process's end, once the objects that own jobs have gone: waits for the work still running
// on the app's pools, then for the problems still queued (their writes use the process's statics,
// which go when `main` returns).
void awaitProcessWork();

}  // namespace zumbrel
