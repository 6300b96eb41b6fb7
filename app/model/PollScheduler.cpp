#include "app/model/PollScheduler.hpp"

#include <QtCore/QFutureWatcher>
#include <QtCore/QPromise>

#include <chrono>
#include <utility>

namespace zumbrel {

using namespace std::chrono_literals;

namespace {

// After a window resets, the next poll waits this long for the tool to show it.
constexpr Duration afterReset = 30s;
// The shortest wait between two passes.
constexpr Duration shortestDelay = 5s;

// A future of its own for each waiter: a Qt future runs only one continuation, so two callers
// sharing one would take each other's.
std::shared_ptr<QPromise<void>> startedPromise() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

}  // namespace

PollScheduler::PollScheduler(Duration interval, Refresh refresh, std::unique_ptr<SchedulerTimer> timer, Clock clock,
                             QObject* parent)
    : QObject(parent),
      refresh_(std::move(refresh)),
      interval_(interval),
      timer_(timer ? std::move(timer) : SchedulerTimer::live()),
      clock_(clock ? std::move(clock) : Clock(systemNow)) {}

PollScheduler::~PollScheduler() {
    timer_->cancel();
    running_ = false;
    inFlight_.reset();
    dropWaiting();
    // The refreshes are dropped while the scheduler is still whole, since dropping them finishes
    // the futures of the callers still waiting (as cancelled) and their continuations may run
    // now. The watchers go with the QObject after this and report no late end.
    const auto flights = std::exchange(flights_, {});
}

void PollScheduler::setNextReset(NextReset nextReset) {
    nextReset_ = std::move(nextReset);
}

void PollScheduler::start() {
    if (running_) return;
    running_ = true;
    pass(++loop_);
}

void PollScheduler::stop() {
    timer_->cancel();
    running_ = false;
    for (auto& [id, flight] : flights_) flight->stop.request_stop();
    inFlight_.reset();
    dropWaiting();
}

void PollScheduler::systemWillSleep() {
    stop();
}

void PollScheduler::systemDidWake() {
    start();
}

QFuture<void> PollScheduler::stopAndWait() {
    stop();
    auto promise = startedPromise();
    auto future = promise->future();
    if (flights_.empty()) {
        promise->finish();
        return future;
    }
    auto remaining = std::make_shared<std::size_t>(flights_.size());
    for (auto& [id, flight] : flights_) {
        flight->onEnded.push_back([promise, remaining] {
            if (--*remaining == 0) promise->finish();
        });
    }
    return future;
}

QFuture<void> PollScheduler::run(const Policy& policy) {
    return whenEnded(gate(policy));
}

QFuture<void> PollScheduler::runNext(const Policy& policy) {
    auto promise = startedPromise();
    waiting_.push_back({policy, promise});
    startWaiting();
    return promise->future();
}

QFuture<void> PollScheduler::runBesideGate(const Policy& policy) {
    return whenEnded(launch(policy));
}

Duration PollScheduler::delay(Time now, std::optional<Time> nextReset, Duration interval) {
    // With x = reset − now + 30 s: the interval unless x < interval, then max(5 s, x). Compared
    // with the reset itself, so that no date however far off overflows.
    if (!nextReset || *nextReset >= now + interval - afterReset) return interval;
    if (*nextReset <= now + shortestDelay - afterReset) return shortestDelay;
    return *nextReset - now + afterReset;
}

PollScheduler::FlightID PollScheduler::launch(const Policy& policy) {
    std::stop_source stop;
    const QFuture<void> refreshing = refresh_(policy, stop.get_token());

    const FlightID id = ++lastFlight_;
    auto flight = std::make_unique<Flight>();
    flight->stop = std::move(stop);
    // Watched rather than continued: the owner may have a continuation of its own on it, and a
    // watcher also reports a future that ends cancelled or failed.
    flight->watcher = new QFutureWatcher<void>(this);
    connect(flight->watcher, &QFutureWatcherBase::finished, this, [this, id] { ended(id); });
    flight->watcher->setFuture(refreshing);
    flights_.emplace(id, std::move(flight));
    return id;
}

PollScheduler::FlightID PollScheduler::gate(const Policy& policy) {
    if (inFlight_) return *inFlight_;
    const FlightID id = launch(policy);
    inFlight_ = id;
    ++refreshCount_;
    return id;
}

void PollScheduler::ended(FlightID id) {
    const auto found = flights_.find(id);
    if (found == flights_.end()) return;
    const std::unique_ptr<Flight> flight = std::move(found->second);
    flights_.erase(found);
    // A stop() and a new request may have put another refresh in the gate meanwhile.
    if (inFlight_ == id) inFlight_.reset();
    flight->watcher->deleteLater();
    // The state is settled first: what runs now may call back in.
    for (auto& then : flight->onEnded) then();
    startWaiting();
}

void PollScheduler::startWaiting() {
    if (inFlight_ || waiting_.empty()) return;
    Waiting next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    const FlightID id = gate(next.policy);
    flights_.at(id)->onEnded.push_back([promise = next.promise] { promise->finish(); });
}

void PollScheduler::dropWaiting() {
    for (const Waiting& dropped : std::exchange(waiting_, {})) dropped.promise->finish();
}

QFuture<void> PollScheduler::whenEnded(FlightID id) {
    auto promise = startedPromise();
    flights_.at(id)->onEnded.push_back([promise] { promise->finish(); });
    return promise->future();
}

void PollScheduler::pass(std::uint64_t loop) {
    const FlightID id = gate(Policy::ifOlderThan(durationSeconds(interval_)));
    flights_.at(id)->onEnded.push_back([this, loop] { passEnded(loop); });
}

void PollScheduler::passEnded(std::uint64_t loop) {
    if (!running_ || loop != loop_) return;
    const auto reset = nextReset_ ? nextReset_() : std::nullopt;
    timer_->start(delay(clock_(), reset, interval_), [this, loop] {
        if (running_ && loop == loop_) pass(loop);
    });
}

}  // namespace zumbrel
