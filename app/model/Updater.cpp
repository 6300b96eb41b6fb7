/*
 * Turns the update framework's answers into a status, a version on offer and a date of the last
 * check. Answers may come on any thread, so each one that changes state goes through `later` to
 * the GUI thread, where the setters signal the change. Requests go the other way, from `probe` and
 * `checkForUpdates` to the framework, and pass `enabled` first. The callout is worked out on
 * demand from the version on offer and the dismissed one.
 */
#include "app/model/Updater.hpp"

#include <QtCore/QMetaObject>

#include <exception>
#include <utility>

#include "app/model/Observed.hpp"
#include "app/model/Problems.hpp"

namespace zumbrel {

// isDevelopment_ is worked out from controller_ and underTests_, so both must stay declared before
// it in the class. It reads controller_ because the parameter has been moved from by then.
Updater::Updater(std::unique_ptr<UpdateFramework> framework, Preferences defaults, bool underTests, Clock clock,
                 QObject* parent)
    : QObject(parent),
      controller_(std::move(framework)),
      defaults_(std::move(defaults)),
      underTests_(underTests),
      isDevelopment_(!underTests && (!controller_ || isDevelopmentFeed(controller_->feedAddress()))),
      clock_(clock ? std::move(clock) : Clock(systemNow)) {
    if (!controller_) return;
    // Set before `start`, so that no answer of the first automatic check is missed.
    controller_->setDelegate(this);
    if (enabled()) controller_->start();
    if (!underTests_) lastChecked_ = controller_->lastUpdateCheckDate();
}

Updater::~Updater() {
    // The framework holds a plain pointer to this object and is itself destroyed only after this
    // body, so the pointer is cleared first.
    if (controller_) controller_->setDelegate(nullptr);
}

bool Updater::isDevelopmentFeed(const std::optional<std::string>& feed) {
    return !feed || feed->find("localhost") != std::string::npos;
}

void Updater::setStatus(Status status) {
    // Read before the status is moved away below.
    const bool failure = status.kind() == Status::Kind::failed;
    if (assignObserved(status_, std::move(status), [this] { emit statusChanged(); }) && failure) {
        Problems::record("update", status_.text());
    }
}

void Updater::setLastChecked(std::optional<Time> value) {
    assignObserved(lastChecked_, value, [this] { emit lastCheckedChanged(); });
}

void Updater::setAvailable(std::optional<std::string> value) {
    assignObserved(available_, std::move(value), [this] { emit availableChanged(); });
}

std::optional<std::string> Updater::callout() const {
    if (!available_) return std::nullopt;
    // A dismissal that could not be saved outranks the stored one. With "2.1" dismissed, an offer
    // of "2.1" gives none and "2.2" is announced.
    const auto dismissed = unsavedDismissal_ ? unsavedDismissal_ : defaults_.string(dismissedVersionKey);
    return available_ == dismissed ? std::nullopt : available_;
}

void Updater::dismiss() {
    try {
        if (available_) {
            defaults_.set(dismissedVersionKey, *available_);
        } else {
            defaults_.remove(dismissedVersionKey);
        }
        // Reset only after the write succeeded; a leftover value would hide the newly stored one
        // from `callout`.
        unsavedDismissal_.reset();
    } catch (const std::exception& error) {
        // The click still hides the callout, for this run at least.
        unsavedDismissal_ = available_;
        Problems::record("update", error.what());
    }
    // The callout's readers look again even though `available` itself stayed.
    emit availableChanged();
}

void Updater::probe(Time now) {
    if (!enabled()) return;
    if (!controller_->canCheckForUpdates() || !controller_->automaticallyChecksForUpdates()) return;
    // At exactly 3600 seconds the probe still waits. lastProbe_ is set only when the framework is
    // really asked, so a refused probe doesn't use up the hour.
    if (lastProbe_ && now - *lastProbe_ <= probeInterval) return;
    lastProbe_ = now;
    controller_->checkForUpdateInformation();
}

bool Updater::canCheckForUpdates() const { return enabled() && controller_->canCheckForUpdates(); }

void Updater::checkForUpdates() {
    // Set before the framework is called; its answers are queued and so replace this status
    // afterwards.
    setStatus(Status::checking());
    if (enabled()) controller_->checkForUpdates();
}

void Updater::updateSessionFinished() { setAvailable(std::nullopt); }

void Updater::finish(Status status) {
    setStatus(std::move(status));
    const auto checked = controller_ ? controller_->lastUpdateCheckDate() : std::nullopt;
    setLastChecked(checked ? checked : clock_());
}

// Queued even when the caller is already on the GUI thread. Effects run after the caller's
// arguments are gone, so they must capture by value; Qt drops those still queued when this object
// is destroyed.
template <class Effect>
void Updater::later(Effect effect) {
    QMetaObject::invokeMethod(this, std::move(effect), Qt::QueuedConnection);
}

void Updater::foundValidUpdate(const std::string& displayVersion) {
    later([this, displayVersion] {
        // The offer comes before the status, so listeners to statusChanged already find the
        // version in `available`.
        setAvailable(displayVersion);
        finish(Status::available(displayVersion));
    });
}

void Updater::foundNoUpdate() {
    later([this] {
        setAvailable(std::nullopt);
        finish(Status::upToDate());
    });
}

void Updater::aborted(const std::string& description) {
    later([this, description] {
        // A check that found nothing may still end on an error; the answer stands.
        if (status_ != Status::upToDate()) finish(Status::failed(description));
    });
}

void Updater::willHandleShowingUpdate(bool handleShowing, const std::string& displayVersion) {
    // The framework shows this one itself. Otherwise the app announces it, with setStatus rather
    // than `finish`, which leaves the date of the last check alone.
    if (handleShowing) return;
    later([this, displayVersion] {
        setAvailable(displayVersion);
        setStatus(Status::available(displayVersion));
    });
}

void Updater::willFinishUpdateSession() {
    later([this] { updateSessionFinished(); });
}

bool Updater::supportsGentleScheduledUpdateReminders() const { return true; }

bool Updater::shouldHandleShowingScheduledUpdate(const std::string&, bool immediateFocus) const {
    // Answered at once, not through `later`, as the framework waits for the result. Without
    // immediate focus the app's own callout takes over.
    return immediateFocus;
}

}  // namespace zumbrel
