#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"
#include "core/model/Usage.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/providers/ProviderAdapter.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Keeps the accounts' usage snapshots current. A refresh decides which accounts are due, asks each
// tool's adapter for a fresh snapshot while holding that account's poll lock, completes the answer
// with burn rates and local token totals, redacts it and stores it in the "snapshots" state
// document; on the way it records the identity the tool reported, new failures as problems, tools
// that were not found, and the account a new profile turned out to be.
//
// Thread-safe. Each poll runs on a worker thread of its own; the service's mutex guards only its
// bookkeeping and is never held while a poll waits for a lock, a tool or another thread. Callers
// of `refresh` from several threads share the running poll of an account.
class PollService {
public:
    // Which accounts a refresh polls.
    struct Policy {
        // Only the accounts whose last poll is at least this many seconds old (or that are due
        // for another reason).
        struct IfOlderThan {
            double seconds = 0;
            bool operator==(const IfOlderThan&) const = default;
        };
        // Every eligible account.
        struct Force {
            bool operator==(const Force&) const = default;
        };
        // The eligible accounts among these, whether due or not.
        struct Accounts {
            std::vector<ProfileID> ids;
            bool operator==(const Accounts&) const = default;
        };
        std::variant<IfOlderThan, Force, Accounts> value;

        static Policy ifOlderThan(double seconds) { return {IfOlderThan{seconds}}; }
        static Policy force() { return {Force{}}; }
        static Policy accounts(std::vector<ProfileID> ids) { return {Accounts{std::move(ids)}}; }
        bool operator==(const Policy&) const = default;
    };

    // What a refresh tells its caller while it runs.
    struct Event {
        // Once, before any poll starts: the accounts that will be polled, in the given order.
        struct Planned {
            std::vector<ProfileID> ids;
            bool operator==(const Planned&) const = default;
        };
        // The poll of that account was started or joined.
        struct Started {
            ProfileID id;
            bool operator==(const Started&) const = default;
        };
        // The poll ended: the outcome of the snapshot it gave, or `unavailable` "cancelled" when it
        // gave none; and what it did with the home.
        struct Finished {
            ProfileID id;
            FetchOutcome outcome;
            // Why the poll couldn't write into the home: its lock file couldn't be made or opened,
            // or its snapshot couldn't be stored (the store's or the file system's sentence). None
            // when nothing of the kind failed; a lock held elsewhere is no such failure.
            std::optional<std::string> homeError{};
            // The poll stored its snapshot.
            bool stored = false;
            bool operator==(const Finished&) const = default;
        };
        std::variant<Planned, Started, Finished> value;

        bool operator==(const Event&) const = default;
    };

    // Called from any thread, possibly from several at once.
    using EventHandler = std::function<void(const Event&)>;
    // The reader of a tool's accounts; none for a tool that is never polled.
    using Adapters = std::function<std::shared_ptr<const ProviderAdapter>(Provider)>;

    // The reason in the `finished` event of a poll that gave no snapshot.
    static constexpr std::string_view cancelledReason = "cancelled";
    // The kept error of a failed poll whose tool said nothing.
    static constexpr std::string_view pollFailed = "poll failed";
    // The area of the problems a poll records.
    static constexpr std::string_view problemArea = "check";

    // `adapters` is asked once per tool, here. At most `maxConcurrent` polls run at once (at
    // least one); `lockTimeout` is the patience for an account's poll lock.
    PollService(ZumbrelPaths paths, AdapterContext context, const Adapters& adapters, int maxConcurrent,
                Duration lockTimeout);
    // Cancels the polls still running and waits for their threads.
    ~PollService();

    PollService(const PollService&) = delete;
    PollService& operator=(const PollService&) = delete;

    // The Claude, Codex and Antigravity adapters, made once on first use.
    static const Adapters& defaultAdapters();

    // Polls the accounts among `profiles` that the policy makes due and gives the stored
    // snapshots of all given profiles (polled or not). Blocks until every poll it started or
    // joined has ended; `stop` cancels them (a joined poll is cancelled for every caller). Never
    // fails.
    std::map<ProfileID, UsageSnapshot> refresh(const std::vector<Profile>& profiles, const Settings& settings,
                                               const Policy& policy, const EventHandler& onEvent = {},
                                               std::stop_token stop = {});

    // The snapshots document's value; fails with the store's error.
    std::map<ProfileID, UsageSnapshot> snapshots() const;

    const ZumbrelPaths& paths() const { return paths_; }

    // "Another check of <profile id> didn't finish."
    static std::string unfinishedCheck(const ProfileID& id);
    // "<profile id>: check failed (<kind>)"
    static std::string checkFailed(const ProfileID& id, const FetchOutcome& outcome);
    // The problem recorded instead of polling a profile whose id cannot name its files.
    static std::string invalidID(const ProfileID& id);

private:
    using Snapshots = std::map<ProfileID, UsageSnapshot>;
    class Task;
    struct Group;

    // One account's poll: a profile of one creation time. A profile created anew under an id used
    // before never joins a poll of the earlier one.
    struct Instance {
        ProfileID id;
        Time createdAt;
        auto operator<=>(const Instance&) const = default;
    };

    // A poll's thread; `exited` is set as the thread's last act, after which joining it is
    // immediate.
    struct Worker {
        std::shared_ptr<Task> task;
        std::shared_ptr<std::atomic<bool>> exited;
        std::thread thread;
    };

    // The running poll of the profile, started when none runs. `asked` is the map of snapshots the
    // refresh planned with; null when that read failed. A poll started for a refresh that is
    // already cancelled starts cancelled.
    std::shared_ptr<Task> pollTask(const Profile& profile, const Settings& settings,
                                   const std::shared_ptr<const Snapshots>& asked, const std::stop_token& stop);
    void finished(const Instance& instance, const std::shared_ptr<Task>& task);

    // What one poll gave: the snapshot (none when it gave none) and what it did with the home, as
    // its `finished` event tells.
    struct Result {
        std::optional<UsageSnapshot> snapshot{};
        std::optional<std::string> homeError{};
        bool stored = false;
    };

    Result poll(const Profile& profile, const Settings& settings, const Snapshots* asked, std::stop_token stop) const;
    std::optional<UsageSnapshot> unlocked(const Profile& profile) const;
    UsageSnapshot merge(const Profile& profile, const Settings& settings, const UsageSnapshot& fetched,
                        const std::optional<UsageSnapshot>& stored) const;
    void recordProblem(const Profile& profile, const UsageSnapshot& fresh,
                       const std::optional<UsageSnapshot>& stored) const;
    void recordAccount(const Profile& profile, const UsageSnapshot& fetched) const;
    std::optional<TokenTotals> localTokens(const Profile& profile) const;
    const ProviderAdapter* adapter(Provider provider) const;

    ZumbrelPaths paths_;
    AdapterContext context_;
    std::map<Provider, std::shared_ptr<const ProviderAdapter>> adapters_;
    std::size_t maxConcurrent_;
    Duration lockTimeout_;
    StateStore state_;

    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::map<Instance, std::shared_ptr<Task>> inFlight_;
    std::size_t running_ = 0;  // polls started and not yet ended
    std::vector<Worker> workers_;
};

// When the next limit window of the visible, active accounts resets.
struct NextReset {
    // The earliest reset of an account window (not per-model) later than `now` and later than its
    // snapshot's measurement, among the active, visible profiles with a snapshot; none when there
    // is none.
    static std::optional<Time> after(Time now, const std::vector<Profile>& profiles,
                                     const std::map<ProfileID, UsageSnapshot>& snapshots);
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::PollService::Policy> {
    std::size_t operator()(const zumbrel::PollService::Policy& policy) const noexcept {
        if (const auto* p = std::get_if<zumbrel::PollService::Policy::IfOlderThan>(&policy.value))
            return std::hash<double>{}(p->seconds);
        if (const auto* p = std::get_if<zumbrel::PollService::Policy::Accounts>(&policy.value)) {
            std::size_t seed = 0x7f4a7c15u;
            for (const auto& id : p->ids) seed = seed * 31 + std::hash<std::string>{}(id.rawValue);
            return seed;
        }
        return 0x9e3779b9u;
    }
};
