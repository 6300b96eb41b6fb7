#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/model/SchedulerTimer.hpp"
#include "core/support/Time.hpp"
#include "core/usage/PollService.hpp"

template <class T>
class QFutureWatcher;
template <class T>
class QPromise;

namespace zumbrel {

// Decides when the app refreshes its accounts' usage. It runs the poll loop (refresh, then wait
// until the next poll is due, again and again) and the single-flight gate through which the
// loop's, the popover's and the settings window's requests pass: at most one of them refreshes at
// a time, and a request that comes while one runs joins it instead of starting another. It knows
// nothing of accounts: it calls the refresh and the next-reset query its owner hands it.
//
// Lives on the GUI thread, and every member is called there. Nothing here blocks: the loop is a
// chain of refreshes and timer shots, and callers get futures.
class PollScheduler final : public QObject {
    Q_OBJECT

public:
    using Policy = PollService::Policy;
    // Starts a refresh and gives a future that finishes when it has ended. A stop request on the
    // token cancels it; the refresh then ends soon, and its future still finishes.
    using Refresh = std::function<QFuture<void>(const Policy&, std::stop_token)>;
    // The earliest coming reset of a limit window of any account, or none.
    using NextReset = std::function<std::optional<Time>()>;

    // No timer: a live one. No clock: the wall clock. Nothing starts.
    PollScheduler(Duration interval, Refresh refresh, std::unique_ptr<SchedulerTimer> timer = {},
                  Clock clock = {}, QObject* parent = nullptr);
    // Neither cancels nor waits for the refreshes still running; their ends are then ignored,
    // and the futures of callers still waiting finish as cancelled.
    ~PollScheduler() override;

    // The query the loop asks after each pass; an empty function means no reset is known.
    void setNextReset(NextReset nextReset);

    Duration interval() const { return interval_; }
    // Only stores it: a running loop uses it from its next pass on. The owner restarts the loop
    // (stop() and start()) to use it at once.
    void setInterval(Duration interval) { interval_ = interval; }

    bool isRunning() const { return running_; }
    // How many refreshes the gate has started; a request that joined one does not count, nor do
    // refreshes beside the gate.
    std::int64_t refreshCount() const { return refreshCount_; }

    // Starts the loop unless it runs: its first pass asks for the data older than the interval
    // at once.
    void start();
    // Ends the loop and cancels every refresh still running, without waiting for any.
    void stop();
    // The system goes to sleep: the same as stop().
    void systemWillSleep();
    // The system woke up: the same as start().
    void systemDidWake();
    // stop(), then a future that finishes when every refresh this scheduler started and that
    // was still running has ended, those cancelled and forgotten by an earlier stop() included
    // (at once when none runs).
    QFuture<void> stopAndWait();

    // Refreshes through the gate: when a refresh runs, joins it (and drops `policy`); otherwise
    // starts one. The future, each caller's own, finishes when that refresh has ended. A caller
    // that drops its future cancels nothing. Works whether the loop runs or not.
    QFuture<void> run(const Policy& policy);
    // Refreshes through the gate with `policy` itself. A refresh under way was planned without
    // this request, so it is not joined: the request waits for it to end, then starts its own
    // (one that another request started first meanwhile is waited for too). Waiting requests
    // start one at a time, in the order they came. stop() drops those still waiting: their
    // futures finish at once.
    QFuture<void> runNext(const Policy& policy);
    // Starts a refresh beside the gate: it joins no other and no request joins it, and it is not
    // counted; stop() cancels it and stopAndWait() waits for it all the same.
    QFuture<void> runBesideGate(const Policy& policy);

    // How long the loop waits after a pass: the interval, unless a limit window resets before
    // the next regular poll would come; then until 30 seconds after that reset, but at least
    // 5 seconds.
    static Duration delay(Time now, std::optional<Time> nextReset, Duration interval);

private:
    // A refresh that has not ended yet.
    struct Flight {
        std::stop_source stop;
        QFutureWatcher<void>* watcher = nullptr;
        // Run once, when it has ended.
        std::vector<std::function<void()>> onEnded;
    };
    using FlightID = std::uint64_t;
    // A runNext() request waiting for the gate.
    struct Waiting {
        Policy policy;
        std::shared_ptr<QPromise<void>> promise;
    };

    FlightID launch(const Policy& policy);
    FlightID gate(const Policy& policy);
    void ended(FlightID id);
    // Starts the first waiting request when the gate is free.
    void startWaiting();
    void dropWaiting();
    QFuture<void> whenEnded(FlightID id);
    void pass(std::uint64_t loop);
    void passEnded(std::uint64_t loop);

    Refresh refresh_;
    NextReset nextReset_;
    Duration interval_;
    std::unique_ptr<SchedulerTimer> timer_;
    Clock clock_;

    bool running_ = false;
    // Which loop is the current one: a pass of an earlier loop (stopped while its refresh was
    // still ending) must not go on.
    std::uint64_t loop_ = 0;
    std::optional<FlightID> inFlight_;
    std::vector<Waiting> waiting_;
    std::map<FlightID, std::unique_ptr<Flight>> flights_;
    FlightID lastFlight_ = 0;
    std::int64_t refreshCount_ = 0;
};

}  // namespace zumbrel
