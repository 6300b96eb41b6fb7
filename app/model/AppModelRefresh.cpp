// The refresh cycle: a polling pass, the merge of its snapshots, the recheck of who is signed in
// to each tool's own setup, then the notices the new data calls for.

#include <QtCore/QPointer>

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono_literals;

// At most this many accounts are polled at once, and each waits this long for its poll lock.
constexpr int maxConcurrentPolls = 2;
constexpr Duration pollLockTimeout = 45s;

// What a pass gave: the stored snapshots, and what its polls did with the home.
struct Pass {
    AppModel::Snapshots snapshots;
    // The first sentence of a poll that couldn't write into the home.
    std::optional<std::string> homeError;
    // Some poll stored its snapshot.
    bool stored = false;
};

}  // namespace

QFuture<void> AppModel::refresh(const PollService::Policy& policy, std::stop_token stop) {
    // The pass sees the configuration as it is now; a reload while it runs is not seen.
    const std::vector<Profile> profiles = config_.profiles;
    const Settings settings = config_.settings;

    // Events arrive on the poll threads; each is applied on the GUI thread, in the order reported,
    // and dropped once the model is gone.
    const QPointer<AppModel> self(this);
    PollService::EventHandler onEvent = [self](const PollService::Event& event) {
        postToGuiThread([self, event] {
            if (self) self->apply(event);
        });
    };

    // The service lives and dies in its job: its destructor waits for the poll threads.
    auto pass = runJob([paths = paths_, context = context_, adapters = ports_.adapters, profiles, settings, policy,
                        onEvent = std::move(onEvent), stop] {
        Pass done;
        // Every poll has told how it ended before the refresh returns.
        std::mutex told;
        const PollService::EventHandler noted = [&](const PollService::Event& event) {
            if (const auto* finished = std::get_if<PollService::Event::Finished>(&event.value)) {
                const std::lock_guard lock(told);
                if (finished->homeError && !done.homeError) done.homeError = finished->homeError;
                done.stored = done.stored || finished->stored;
            }
            onEvent(event);
        };
        try {
            PollService service(paths, context, adapters, maxConcurrentPolls, pollLockTimeout);
            done.snapshots = service.refresh(profiles, settings, policy, noted, stop);
        } catch (const std::exception&) {
            // A pass never fails its caller: what couldn't be polled keeps its snapshot.
        }
        return done;
    });

    return onGuiThread(this, pass, [this, stop](const Pass& result) -> QFuture<void> {
               // The new snapshots win; accounts the pass didn't give keep theirs. One change.
               Snapshots merged = snapshots_;
               for (const auto& [id, snapshot] : result.snapshots) merged.insert_or_assign(id, snapshot);
               assignObserved(snapshots_, std::move(merged), [this] { emit snapshotsChanged(); });
               // A poll that couldn't write into the home is told as a refused change is; once one
               // has written there, such a failure is over.
               if (result.homeError) {
                   setActionError(result.homeError, true);
               } else if (result.stored && actionErrorWritesHome_) {
                   setActionError(std::nullopt);
               }
               if (stop.stop_requested()) return QtFuture::makeReadyFuture();

               auto recheck = runJob([paths = paths_, context = context_, adapters = ports_.adapters, stop] {
                   return DefaultLoginCheck(paths, context, adapters).refresh(stop);
               });
               return onGuiThread(this, recheck, [this, stop](const DefaultLogins& logins) -> QFuture<void> {
                          // A recheck cut short gives a partial answer: keep what is shown.
                          if (stop.stop_requested()) return QtFuture::makeReadyFuture();
                          assignObserved(defaultLogins_, logins, [this] { emit defaultLoginsChanged(); });
                          setNow(clock_());
                          // Notices are planned from what the completed refresh left; the pass
                          // ends with the usage report, when one is due.
                          return tickUsageAfter(notifications_->notify(), stop);
                      })
                   .unwrap();
           })
        .unwrap();
}

void AppModel::apply(const PollService::Event& event) {
    if (const auto* started = std::get_if<PollService::Event::Started>(&event.value)) {
        if (refreshing_.insert(started->id).second) emit refreshingChanged();
    } else if (const auto* finished = std::get_if<PollService::Event::Finished>(&event.value)) {
        if (refreshing_.erase(finished->id) > 0) emit refreshingChanged();
    }
}

}  // namespace zumbrel
