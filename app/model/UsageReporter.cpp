/*
 * Sends an anonymous usage report when one is due and remembers the outcome. `tick` asks `due` for
 * a reason, builds the report and posts it; `finishSend` then stores either the success or the
 * failure, which decides when `due` next says yes. The preferences are read once at construction,
 * and from then on the members are what counts. Turning sharing off aborts the post under way.
 */
#include "app/model/UsageReporter.hpp"

#include <QtCore/QPromise>

#include <memory>

#include "app/model/Jobs.hpp"

namespace zumbrel {

namespace {

QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Turns a throwing write into an optional error text: none means it succeeded.
template <class Write>
std::optional<std::string> attempt(Write&& write) {
    try {
        write();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace

// Sharing counts as on when nothing is stored, but the notice counts as not shown, so `due` allows
// no report until it is acknowledged.
UsageReporter::UsageReporter(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      isOn_(deps_.preferences.boolean(Key::sharing).value_or(true)),
      noticeShown_(deps_.preferences.boolean(Key::noticeShown).value_or(false)),
      lastSent_(deps_.preferences.date(Key::lastSent)),
      lastSentVersion_(deps_.preferences.string(Key::lastSentVersion)),
      lastFailure_(deps_.preferences.date(Key::lastFailure)) {}

UsageReporter::~UsageReporter() {
    stop();
}

std::optional<AnonymousReport::Reason> UsageReporter::due() const {
    const Time now = deps_.now();
    if (!deps_.canSend || !isOn_ || !noticeShown_) return std::nullopt;
    // A recent failure holds back every reason, a new version included. After that, a report sent
    // two days ago by "1.0" is due again at once under "1.1", but under "1.0" only when the week
    // is over.
    if (lastFailure_ && now - *lastFailure_ < pause) return std::nullopt;
    if (!lastSent_) return AnonymousReport::Reason::weekly;
    if (lastSentVersion_ != deps_.appVersion) return AnonymousReport::Reason::update;
    if (now - *lastSent_ >= week) return AnonymousReport::Reason::weekly;
    return std::nullopt;
}

QFuture<void> UsageReporter::tick() {
    if (sending()) return finished();
    const auto reason = due();
    if (!reason) return finished();
    const auto text = deps_.build(*reason).json();
    // A report that can't be written as JSON is skipped without counting as a failure.
    if (!text) return finished();
    Posting posting = deps_.send(QByteArray::fromStdString(*text));
    abort_ = posting.abort;
    // An empty function stands in for a missing abort, so abort_ still marks a post as under way.
    if (!abort_) abort_ = [] {};
    // If post 1 is aborted and post 2 starts, a late answer to 1 finds posts_ at 2 and leaves the
    // abort of 2 in place.
    const std::uint64_t post = ++posts_;
    return onGuiThread(this, posting.outcome, [this, post](PostOutcome outcome) {
        // An aborted post may answer after the next one started: only the newest clears the way.
        if (post == posts_) abort_ = nullptr;
        finishSend(outcome);
    });
}

void UsageReporter::finishSend(const PostOutcome& outcome) {
    // An aborted post leaves both dates alone, so what was due before stays due.
    if (outcome.failure == PostOutcome::Failure::aborted) return;
    const Time now = deps_.now();
    // No status at all counts as a failure, as does anything outside 200 to 299.
    if (outcome.status && *outcome.status >= 200 && *outcome.status <= 299) {
        lastSentVersion_ = deps_.appVersion;
        lastFailure_.reset();
        // Write errors are ignored on purpose of the members set here: for this run the report
        // counts as sent even if the preferences could not keep it.
        attempt([&] { deps_.preferences.setDate(Key::lastSent, now); });
        attempt([&] { deps_.preferences.set(Key::lastSentVersion, deps_.appVersion); });
        attempt([&] { deps_.preferences.remove(Key::lastFailure); });
        if (deps_.resetCounters) deps_.resetCounters();
        if (lastSent_ != now) {
            lastSent_ = now;
            emit changed();
        }
    } else {
        // lastSent_ stays, so the report is due again once the pause is over.
        lastFailure_ = now;
        attempt([&] { deps_.preferences.setDate(Key::lastFailure, now); });
    }
}

std::optional<std::string> UsageReporter::setSharing(bool on) {
    // Stored first: if the write fails, nothing else changes and the caller gets the error.
    if (auto error = attempt([&] { deps_.preferences.set(Key::sharing, on); })) return error;
    const bool was = isOn_;
    isOn_ = on;
    if (!on) {
        stop();
        if (deps_.resetCounters) deps_.resetCounters();
    }
    if (was != on) emit changed();
    // Making the choice also counts as having seen the notice. An error from here comes after the
    // choice has taken effect.
    return acknowledgeNotice();
}

std::optional<std::string> UsageReporter::acknowledgeNotice() {
    if (auto error = attempt([&] { deps_.preferences.set(Key::noticeShown, true); })) return error;
    if (!noticeShown_) {
        noticeShown_ = true;
        emit changed();
    }
    return std::nullopt;
}

void UsageReporter::stop() {
    // abort_ is emptied before the call, so a second `stop`, even from within the abort, does
    // nothing.
    if (auto abort = std::exchange(abort_, nullptr)) abort();
}

std::string UsageReporter::preview() const {
    // Built by the same function as a real report, with the weekly reason; "{}" when there is no
    // JSON.
    return deps_.build(AnonymousReport::Reason::weekly).json().value_or("{}");
}

}  // namespace zumbrel
