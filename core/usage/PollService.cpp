#include "core/usage/PollService.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/process/CLILocator.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/providers/antigravity/AntigravityAdapter.hpp"
#include "core/providers/claude/ClaudeAdapter.hpp"
#include "core/providers/codex/CodexAdapter.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/support/Redactor.hpp"
#include "core/support/TerminalText.hpp"
#include "core/usage/BurnRate.hpp"
#include "core/usage/ClaudeTokenCounter.hpp"
#include "core/usage/PollLock.hpp"
#include "core/usage/TokenLedger.hpp"
#include "core/usage/TokenLedgerCache.hpp"

namespace zumbrel {

namespace {

// How many days of transcripts and ledger entries a Claude token count keeps.
constexpr int tokenDays = 8;

// Stored dates keep whole milliseconds, so a profile read back from the configuration is the same
// profile as one held in memory when the two creation times agree to the millisecond.
bool sameCreation(Time a, Time b) {
    return roundedMilliseconds(a) == roundedMilliseconds(b);
}

std::string_view outcomeKind(const FetchOutcome& outcome) {
    struct Kind {
        std::string_view operator()(const FetchOutcome::Ok&) const { return "ok"; }
        std::string_view operator()(const FetchOutcome::LoggedOut&) const { return "loggedOut"; }
        std::string_view operator()(const FetchOutcome::Unavailable&) const { return "unavailable"; }
        std::string_view operator()(const FetchOutcome::ApiKey&) const { return "apiKey"; }
    };
    return std::visit(Kind{}, outcome.value);
}

// Events go to the caller's handler; a handler that throws must not end a poll or the refresh.
void send(const PollService::EventHandler& onEvent, PollService::Event event) {
    if (!onEvent) return;
    try {
        onEvent(event);
    } catch (...) {
        // The handler is the caller's code and may throw anything; none of it is ours to handle.
    }
}

// Problems name the user's home folders as "~".
Redactor homesRedactor(const ZumbrelPaths& paths) {
    return Redactor(Redactor::defaultHomes(paths.user()), {}, {});
}

ProblemLog problemLog(const ZumbrelPaths& paths) {
    return ProblemLog(paths, homesRedactor(paths), systemNow);
}

}  // namespace

// A running poll, shared by every refresh that asks for the same account meanwhile. Its result is
// set once; whoever waits for it registers a continuation, run on the poll's thread when the poll
// ends (or at once when it already has).
class PollService::Task {
public:
    using Continuation = std::function<void(const Result&)>;

    void cancel() { stop_.request_stop(); }
    std::stop_token token() const { return stop_.get_token(); }

    void whenDone(Continuation continuation) {
        std::unique_lock lock(mutex_);
        if (!done_) {
            continuations_.push_back(std::move(continuation));
            return;
        }
        lock.unlock();
        continuation(result_);  // the result no longer changes once done
    }

    void complete(Result result) {
        std::vector<Continuation> continuations;
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            done_ = true;
            continuations.swap(continuations_);
        }
        for (auto& continuation : continuations) continuation(result_);
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    Result result_;
    std::vector<Continuation> continuations_;
    std::stop_source stop_;
};

// The polls of one refresh: how many it waits for, and which, so that cancelling the refresh
// cancels them. Shared with the continuations, which may outlive the refresh's own frame by a few
// instructions.
struct PollService::Group {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool cancelled = false;
    std::vector<std::shared_ptr<Task>> tasks;
};

PollService::PollService(ZumbrelPaths paths, AdapterContext context, const Adapters& adapters, int maxConcurrent,
                         Duration lockTimeout)
    : paths_(std::move(paths)),
      context_(std::move(context)),
      maxConcurrent_(static_cast<std::size_t>(std::max(1, maxConcurrent))),
      lockTimeout_(lockTimeout),
      state_(paths_) {
    if (adapters) {
        for (const Provider provider : provider::allCases)
            if (auto adapter = adapters(provider)) adapters_.emplace(provider, std::move(adapter));
    }
}

PollService::~PollService() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.task->cancel();
    for (auto& worker : workers)
        if (worker.thread.joinable()) worker.thread.join();
}

const PollService::Adapters& PollService::defaultAdapters() {
    static const Adapters adapters = [] {
        const std::map<Provider, std::shared_ptr<const ProviderAdapter>> made = {
            {Provider::claude, std::make_shared<ClaudeAdapter>()},
            {Provider::codex, std::make_shared<CodexAdapter>()},
            {Provider::antigravity, std::make_shared<AntigravityAdapter>()},
        };
        return Adapters([made](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            const auto it = made.find(provider);
            return it == made.end() ? nullptr : it->second;
        });
    }();
    return adapters;
}

std::string PollService::unfinishedCheck(const ProfileID& id) {
    return "Another check of " + id.rawValue + " didn't finish.";
}

std::string PollService::checkFailed(const ProfileID& id, const FetchOutcome& outcome) {
    return id.rawValue + ": check failed (" + std::string(outcomeKind(outcome)) + ")";
}

std::string PollService::invalidID(const ProfileID& id) {
    return TerminalText::clean(id.rawValue) + ": check skipped (not a valid profile id)";
}

const ProviderAdapter* PollService::adapter(Provider provider) const {
    const auto it = adapters_.find(provider);
    return it == adapters_.end() ? nullptr : it->second.get();
}

std::map<ProfileID, UsageSnapshot> PollService::snapshots() const {
    return state_.snapshots().read();
}

// ---- Refresh -----------------------------------------------------------------------------------

std::map<ProfileID, UsageSnapshot> PollService::refresh(const std::vector<Profile>& profiles,
                                                        const Settings& settings, const Policy& policy,
                                                        const EventHandler& onEvent, std::stop_token stop) {
    // The snapshots the plan is made from; when they cannot be read every account counts as
    // having none, and no poll skips for a change made meanwhile.
    std::shared_ptr<const Snapshots> asked;
    try {
        asked = std::make_shared<const Snapshots>(state_.snapshots().read());
    } catch (...) {
        // A refresh never fails: whatever kept the document from being read, it plans without it.
    }
    static const Snapshots none;
    const Snapshots& current = asked ? *asked : none;

    std::vector<const Profile*> candidates;
    const auto* olderThan = std::get_if<Policy::IfOlderThan>(&policy.value);
    const auto* named = std::get_if<Policy::Accounts>(&policy.value);
    for (const auto& profile : profiles) {
        if (profile.state != ProfileState::active || profile.hidden) continue;
        if (!adapter(profile.provider)) continue;
        if (named && std::find(named->ids.begin(), named->ids.end(), profile.id) == named->ids.end()) continue;
        const auto stored = current.find(profile.id);
        bool due = !olderThan || stored == current.end();
        if (!due) {
            const UsageSnapshot& snapshot = stored->second;
            // Antigravity tells a signed-out account only by failing; it waits for a forced check.
            const bool waitsForForce = profile.provider == Provider::antigravity &&
                                       std::holds_alternative<FetchOutcome::LoggedOut>(snapshot.outcome.value);
            due = !waitsForForce && snapshot.pollIsDue(context_.now(), olderThan->seconds);
        }
        if (due) candidates.push_back(&profile);
    }

    std::vector<ProfileID> planned;
    planned.reserve(candidates.size());
    for (const auto* profile : candidates) planned.push_back(profile->id);
    send(onEvent, Event{Event::Planned{std::move(planned)}});

    auto group = std::make_shared<Group>();
    const std::stop_callback cancelAll(stop, [group] {
        std::lock_guard lock(group->mutex);
        group->cancelled = true;
        for (const auto& task : group->tasks) task->cancel();
    });

    for (const auto* profile : candidates) {
        {
            std::unique_lock lock(group->mutex);
            group->changed.wait(lock, [&] { return group->running < maxConcurrent_; });
        }
        auto task = pollTask(*profile, settings, asked, stop);
        send(onEvent, Event{Event::Started{profile->id}});
        {
            std::lock_guard lock(group->mutex);
            ++group->running;
            group->tasks.push_back(task);
            if (group->cancelled) task->cancel();
        }
        task->whenDone([group, onEvent, id = profile->id](const Result& result) {
            const FetchOutcome outcome = result.snapshot ? result.snapshot->outcome
                                                         : FetchOutcome::unavailable(std::string(cancelledReason));
            send(onEvent, Event{Event::Finished{id, outcome, result.homeError, result.stored}});
            std::lock_guard lock(group->mutex);
            --group->running;
            group->changed.notify_all();
        });
    }
    {
        std::unique_lock lock(group->mutex);
        group->changed.wait(lock, [&] { return group->running == 0; });
    }

    // What the document holds now: a result that was not stored shows only in its event.
    Snapshots latest;
    try {
        latest = state_.snapshots().read();
    } catch (...) {
        // A refresh never fails: without the document it answers with what it planned from.
        latest = current;
    }
    Snapshots result;
    for (const auto& profile : profiles) {
        const auto it = latest.find(profile.id);
        if (it != latest.end()) result.insert_or_assign(profile.id, it->second);
    }
    return result;
}

std::shared_ptr<PollService::Task> PollService::pollTask(const Profile& profile, const Settings& settings,
                                                         const std::shared_ptr<const Snapshots>& asked,
                                                         const std::stop_token& stop) {
    const Instance instance{profile.id, profile.createdAt};
    std::vector<Worker> exited;
    std::shared_ptr<Task> task;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (const auto it = inFlight_.find(instance); it != inFlight_.end()) return it->second;
            // Several refreshes of one service together still run no more than the bound.
            if (running_ < maxConcurrent_) break;
            slotFreed_.wait(lock);
        }

        // Threads of polls that have ended are joined below, outside the lock.
        const auto split = std::stable_partition(workers_.begin(), workers_.end(),
                                                 [](const Worker& w) { return !w.exited->load(); });
        std::move(split, workers_.end(), std::back_inserter(exited));
        workers_.erase(split, workers_.end());

        task = std::make_shared<Task>();
        // Before its thread runs: cancelling it only once the refresh has registered it would race
        // with the poll, which could reach its tool first.
        if (stop.stop_requested()) task->cancel();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        inFlight_.emplace(instance, task);
        ++running_;
        try {
            std::thread thread([this, instance, task, flag, profile, settings, asked] {
                Result result;
                try {
                    result = poll(profile, settings, asked.get(), task->token());
                } catch (...) {
                    // A poll never fails its caller, and nothing may leave a thread's body: what it
                    // could not do, for whatever reason, shows as no result.
                }
                finished(instance, task);
                task->complete(std::move(result));
                flag->store(true);
            });
            workers_.push_back(Worker{task, flag, std::move(thread)});
        } catch (const std::system_error&) {
            // No thread to run it: the poll gives nothing.
            inFlight_.erase(instance);
            --running_;
            slotFreed_.notify_all();
            lock.unlock();
            task->complete(Result{});
        }
    }
    for (auto& worker : exited) worker.thread.join();
    return task;
}

void PollService::finished(const Instance& instance, const std::shared_ptr<Task>& task) {
    std::lock_guard lock(mutex_);
    if (const auto it = inFlight_.find(instance); it != inFlight_.end() && it->second == task) inFlight_.erase(it);
    --running_;
    slotFreed_.notify_all();
}

// ---- One poll ----------------------------------------------------------------------------------

std::optional<UsageSnapshot> PollService::unlocked(const Profile& profile) const {
    try {
        const auto stored = state_.snapshots().read();
        if (const auto it = stored.find(profile.id); it != stored.end()) return it->second;
    } catch (...) {
        // Part of a poll, which never fails: a document that cannot be read holds no snapshot.
    }
    return std::nullopt;
}

PollService::Result PollService::poll(const Profile& profile, const Settings& settings, const Snapshots* asked,
                                      std::stop_token stop) const {
    // An id read from the configuration names the poll lock and the token ledger: one that could
    // point outside the home folder is not polled at all, and the user learns of it once.
    if (!profile.id.isValid()) {
        try {
            const auto log = problemLog(paths_);
            const std::string message = invalidID(profile.id);
            const std::string stored = homesRedactor(paths_).text(message);  // as the log keeps it
            const auto recent = log.recent();
            const bool known = std::any_of(recent.begin(), recent.end(), [&](const ProblemLog::Problem& p) {
                return p.area == problemArea && p.message == stored;
            });
            if (!known) log.record(problemArea, message);
        } catch (...) {
            // Telling the user is a side step; its failure must not fail the poll.
        }
        return {unlocked(profile)};
    }

    std::optional<PollLock> lock;
    // Why the lock file couldn't be made or opened; none when the lock was only held elsewhere.
    std::optional<std::string> lockFailure;
    try {
        lock.emplace(PollLock::acquire(paths_, profile.id, lockTimeout_, stop));
    } catch (const PollLock::Error& error) {
        if (error.kind() == PollLock::Error::Kind::io)
            lockFailure = StoreError::io(paths_.lockFile(paths_.perProfileName("poll-", profile.id)).string(),
                                         error.detail())
                              .what();
    } catch (const Error& error) {
        // Its folder couldn't be made.
        lockFailure = error.what();
    } catch (...) {
        // Whatever else kept us from the lock, the poll must not fail.
    }
    if (!lock) {
        // The last measurement, marked as not checked now, with why; nothing is written.
        Result result{unlocked(profile), lockFailure};
        if (result.snapshot) {
            const std::string message = lockFailure.value_or(unfinishedCheck(profile.id));
            result.snapshot =
                result.snapshot->keepingMeasurement(FetchOutcome::unavailable(message), message, context_.now());
        }
        return result;
    }

    std::optional<UsageSnapshot> stored = unlocked(profile);

    // Another process polled the account since the refresh planned: its result stands.
    if (asked && stored) {
        const auto it = asked->find(profile.id);
        if (it == asked->end() || !(it->second == *stored)) return {stored};
    }

    const ProviderAdapter* reader = adapter(profile.provider);
    if (!reader) return {stored};
    if (stop.stop_requested()) return {stored};

    // The adapter runs on this thread and reports a missing tool only as its snapshot's text; the
    // context tells this poll of the locator's error itself.
    bool toolMissing = false;
    AdapterContext context = context_;
    context.toolNotFound = [&toolMissing](const CLILocatorError& error) {
        if (error.kind() == CLILocatorError::Kind::notFound) toolMissing = true;
    };
    const UsageSnapshot fetched = reader->fetchUsage(profile, context, stop);

    // A cancelled poll leaves every document as it was.
    if (stop.stop_requested()) return {stored};

    if (toolMissing) WeekCounters(paths_).add(WeekCounters::Key::toolNotFound(profile.provider), 1);

    // The profile must still be the one polled: removed or re-created meanwhile, nothing is kept.
    std::optional<Profile> configured;
    try {
        configured = ConfigStore(paths_).load().profile(profile.id);
    } catch (const Error&) {
        // Unreadable: nothing is kept. Anything else ends the poll the same way, in its thread.
        return {};
    }
    if (!configured || !sameCreation(configured->createdAt, profile.createdAt)) return {};

    if (configured->account && Account::from(fetched.identity)) {
        try {
            IdentityLedger(paths_).observe(fetched.identity, *configured, fetched.fetchedAt, stored);
        } catch (...) {
            // A side record of the poll; its failure must not fail the poll.
        }
    }

    Result result{merge(profile, settings, fetched, stored).redacted()};
    const UsageSnapshot& fresh = *result.snapshot;

    // Not stored, for whatever reason, the poll still gives its result to the caller, and says
    // why it couldn't store it. A document that can't be read is told where it is read.
    try {
        state_.snapshots().update([&](Snapshots& all) { all.insert_or_assign(profile.id, fresh); });
        result.stored = true;
    } catch (const StoreError& error) {
        if (error.kind() != StoreError::Kind::corrupt) result.homeError = error.what();
    } catch (const Error& error) {
        result.homeError = error.what();
    } catch (...) {
        // Nothing to tell of.
    }

    recordProblem(profile, fresh, stored);
    recordAccount(profile, fetched);
    return result;
}

UsageSnapshot PollService::merge(const Profile& profile, const Settings& settings, const UsageSnapshot& fetched,
                                 const std::optional<UsageSnapshot>& stored) const {
    if (std::holds_alternative<FetchOutcome::ApiKey>(fetched.outcome.value)) {
        // Billed by key: the plan's limits and usage say nothing about this account.
        UsageSnapshot fresh;
        fresh.profileID = fetched.profileID;
        fresh.fetchedAt = fetched.fetchedAt;
        fresh.identity = fetched.identity;
        fresh.outcome = fetched.outcome;
        fresh.lastError = fetched.lastError;
        return fresh;
    }
    if (fetched.outcome.isOk() || !fetched.windows.empty()) {
        const double maxGap = static_cast<double>(settings.pollIntervalMinutes.value()) * 120.0;
        return fetched.with(localTokens(profile), BurnRate::rates(stored, fetched, maxGap));
    }
    if (stored)
        return stored->keepingMeasurement(fetched.outcome, fetched.lastError.value_or(std::string(pollFailed)),
                                          fetched.fetchedAt);
    return fetched;
}

void PollService::recordProblem(const Profile& profile, const UsageSnapshot& fresh,
                                const std::optional<UsageSnapshot>& stored) const {
    if (fresh.outcome.isOk()) return;
    const std::optional<std::string> before = stored ? stored->lastError : std::nullopt;
    // A failure that repeats the last one exactly is recorded once, not on every poll.
    const bool isNew = (stored && stored->outcome.isOk()) || fresh.lastError != before;
    if (!isNew) return;
    try {
        problemLog(paths_).record(problemArea, checkFailed(profile.id, fresh.outcome));
    } catch (...) {
        // A side record of the poll; its failure must not fail the poll.
    }
}

void PollService::recordAccount(const Profile& profile, const UsageSnapshot& fetched) const {
    const auto seen = Account::from(fetched.identity);
    if (!seen) return;
    try {
        const ConfigStore config(paths_);
        if (profile.account) {
            config.recordOrganization(profile, *seen);
        } else if (fetched.outcome.isOk()) {
            // A profile added before its account was known learns it from its first good poll.
            config.update([&](ZumbrelConfig& value) {
                const auto it = std::find_if(value.profiles.begin(), value.profiles.end(),
                                             [&](const Profile& p) { return p.id == profile.id; });
                if (it != value.profiles.end() && sameCreation(it->createdAt, profile.createdAt) && !it->account)
                    it->account = *seen;
            });
        }
    } catch (...) {
        // A side record of the poll; its failure must not fail the poll.
    }
}

std::optional<TokenTotals> PollService::localTokens(const Profile& profile) const {
    if (profile.provider != Provider::claude) return std::nullopt;
    try {
        const SessionHub hub(paths_);
        const bool linked = hub.isLinked(profile);
        // Linked profiles share one conversation history, so they share one ledger too.
        const auto ledger = linked ? TokenLedger::sharedDocument(state_) : TokenLedger::document(state_, profile.id);
        const ClaudeTokenCounter counter(context_.timeZone, context_.now(), tokenDays);
        const auto folder = linked ? hub.root(Provider::claude) / "projects"
                                   : ClaudeTokenCounter::projectsDirectory(profile, context_.realHome);
        const Time now = context_.now();
        const auto scope = linked ? TokenTotals::Scope::allProfilesThisMac : TokenTotals::Scope::thisMac;
        return TokenLedgerCache::shared().update(ledger, [&](TokenLedger& value, bool& changed) {
            // Messages are recorded only from bytes read, and pruning only removes entries: with no
            // byte read and the same cursors and sizes, the ledger is as it was.
            const auto cursors = value.cursors;
            const std::size_t seen = value.seen.size();
            const std::size_t days = value.days.size();
            const auto stats = counter.update(value, folder);
            value.prune(now, context_.timeZone, tokenDays);
            changed = stats.bytesRead > 0 || value.cursors != cursors || value.seen.size() != seen ||
                      value.days.size() != days;
            return value.totals(now, context_.timeZone, scope);
        });
    } catch (...) {
        // Totals are an extra of the snapshot: whatever failed (the ledger's lock, reading or
        // writing it), the poll goes on without them.
        return std::nullopt;
    }
}

// ---- Next reset --------------------------------------------------------------------------------

std::optional<Time> NextReset::after(Time now, const std::vector<Profile>& profiles,
                                     const std::map<ProfileID, UsageSnapshot>& snapshots) {
    std::optional<Time> earliest;
    for (const auto& profile : profiles) {
        if (profile.state != ProfileState::active || profile.hidden) continue;
        const auto it = snapshots.find(profile.id);
        if (it == snapshots.end()) continue;
        for (const auto& window : accountWindows(it->second.windows)) {
            if (!window.resetsAt || *window.resetsAt <= now || *window.resetsAt <= it->second.fetchedAt) continue;
            if (!earliest || *window.resetsAt < *earliest) earliest = window.resetsAt;
        }
    }
    return earliest;
}

}  // namespace zumbrel
