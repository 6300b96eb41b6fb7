/*
 * Holds a problem report while it is written, gathers its diagnostics in the background, sends it
 * and turns the outcome into a phase. Sending copies the fields first, waits for diagnostics if
 * they are wanted and not there yet, checks the sizes again and then posts. Attaching another
 * error raises a generation number, which makes a preparation still under way drop its result. The
 * state of a preparation and of a send is shared with their callbacks, so a report on its way can
 * finish after the model is gone.
 */
#include "app/model/ReportModel.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <memory>
#include <utility>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/SchedulerTimer.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

namespace {

// The diagnostics as a JSON value, when they read as one.
std::optional<Json> parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return json::parse(*text);
    } catch (const std::exception&) {
        // Text that isn't JSON counts as no diagnostics, so the payload leaves the field out
        // instead of failing.
        return std::nullopt;
    }
}

QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace

ReportModel::ReportModel(std::optional<std::string> attachedError, MakeDiagnostics makeDiagnostics, Post post,
                         QObject* parent)
    : QObject(parent),
      attachedError_(std::move(attachedError)),
      makeDiagnostics_(std::move(makeDiagnostics)),
      post_(std::move(post)) {}

ReportModel::~ReportModel() = default;

void ReportModel::setDescription(QString value) {
    if (value == description_) return;
    description_ = std::move(value);
    emit changed();
}

void ReportModel::setEmail(QString value) {
    if (value == email_) return;
    email_ = std::move(value);
    emit changed();
}

void ReportModel::setIncludeDiagnostics(bool value) {
    if (value == includeDiagnostics_) return;
    includeDiagnostics_ = value;
    emit changed();
}

// An equal phase emits nothing. The new value is stored before the signal, so a listener that
// reads the model back sees it.
void ReportModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit changed();
}

void ReportModel::setDiagnostics(std::optional<std::string> value) {
    if (value == diagnostics_) return;
    diagnostics_ = std::move(value);
    emit changed();
}

bool ReportModel::emailIsValid() const {
    static const QRegularExpression address(QStringLiteral(R"(\A[^\s@`]+@[^\s@`]+\.[^\s@`]+\z)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = email_.trimmed();
    return trimmed.isEmpty() || address.match(trimmed).hasMatch();
}

ReportModel::Content ReportModel::content() const {
    return {description_, email_, includeDiagnostics_, diagnostics_};
}

// An estimate in UTF-16 units, apart from the payload's byte size: a description of 100 and an
// address of 10 without diagnostics give 100 + 10 + 400 = 510. Diagnostics add the length of their
// dumped JSON.
qsizetype ReportModel::Content::formattedLength() const {
    qsizetype length = description.size() + email.trimmed().size() + 400;
    if (includeDiagnostics) {
        if (const auto document = parsed(diagnostics)) length += QString::fromStdString(json::dump(*document)).size();
    }
    return length;
}

// Gives the first reason that applies, so a description over its own limit is named before the
// total size is looked at.
std::optional<std::string> ReportModel::Content::problem() const {
    const qsizetype described = description.trimmed().size();
    if (described > descriptionLimit)
        return "The description is " + std::to_string(described) + " characters; the limit is " +
               std::to_string(descriptionLimit) + ".";
    if (email.trimmed().size() > emailLimit) return "That email address is too long.";
    if (payload().size() > bodyLimit || formattedLength() > formattedLimit)
        return "The report is too big to send. Turn off diagnostics, or shorten the description.";
    return std::nullopt;
}

QByteArray ReportModel::Content::payload() const {
    try {
        Json body = Json::object();
        body["description"] = description.trimmed().toStdString();
        // A blank address leaves the key out rather than sending an empty string.
        if (const QString address = email.trimmed(); !address.isEmpty()) body["email"] = address.toStdString();
        if (includeDiagnostics) {
            if (auto document = parsed(diagnostics)) body["diagnostics"] = std::move(*document);
        }
        // Compact output. Invalid UTF-8 is replaced with the replacement character, where the
        // default handler would throw.
        return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception&) {
        return {};
    }
}

qsizetype ReportModel::formattedLength() const { return content().formattedLength(); }

std::optional<std::string> ReportModel::problem() const { return content().problem(); }

// A failed report can be sent again. Diagnostics still being gathered don't hold the button back;
// their size is checked once they arrive.
bool ReportModel::canSend() const {
    return !description_.trimmed().isEmpty() && emailIsValid() && !problem() &&
           phase_.kind != Phase::Kind::sending && phase_.kind != Phase::Kind::sent;
}

QByteArray ReportModel::payload() const { return content().payload(); }

// A text that arrives once, and the callbacks waiting for it in the order they were added.
struct ReportModel::Preparation {
    std::optional<std::string> text;
    std::vector<std::function<void(const std::string&)>> waiters;

    // Runs `next` with the text once it is there.
    void then(std::function<void(const std::string&)> next) {
        if (text) {
            next(*text);
        } else {
            waiters.push_back(std::move(next));
        }
    }
    void finish(std::string value) {
        // The text is set before the waiters run, so a `then` called from inside one runs at once.
        // The list is emptied first, so it can't change while it is walked.
        text = std::move(value);
        for (auto& waiter : std::exchange(waiters, {})) waiter(*text);
    }
};

// Callers that come while one is under way share it, so the diagnostics aren't gathered twice for
// the same error.
std::shared_ptr<ReportModel::Preparation> ReportModel::preparation() {
    if (preparing_) return preparing_;
    auto made = std::make_shared<Preparation>();
    preparing_ = made;
    const int noted = generation_;
    // The model hears first, so the diagnostics are stored before a send that waits goes on.
    made->then([guard = QPointer<ReportModel>(this), noted](const std::string& text) {
        // A preparation overtaken by a newer attachment is dropped; the newer one answers.
        if (!guard || guard->generation_ != noted) return;
        // The preparation is cleared and the text stored before the waiters run, so one that asks
        // again gets the stored text instead of starting another job.
        guard->preparing_.reset();
        guard->setDiagnostics(text);
        for (auto& waiter : std::exchange(guard->waiters_, {})) waiter();
    });
    // Held by its continuation, not by the model: a send may still wait for it once the model is
    // gone.
    onGuiThread(QCoreApplication::instance(), makeDiagnostics_(attachedError_),
                [made](std::string text) { made->finish(std::move(text)); });
    return made;
}

void ReportModel::whenPrepared(std::function<void()> next) {
    if (diagnostics_) {
        next();
        return;
    }
    // Kept on the model rather than on the preparation, so a waiter survives a newer attachment
    // and is answered by the preparation that replaces this one.
    waiters_.push_back(std::move(next));
    preparation();
}

QFuture<void> ReportModel::prepare() {
    if (diagnostics_) return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // If the model goes first, the waiter and its promise go with it, and QPromise then cancels
    // the future.
    whenPrepared([promise] { promise->finish(); });
    return promise->future();
}

void ReportModel::attach(const std::string& error) {
    if (attachedError_ == error) return;
    if (phase_.kind == Phase::Kind::sending || phase_.kind == Phase::Kind::sent) return;
    // With a preparation started at generation 0, this makes it 1; the late result still carries 0
    // and is ignored. Clearing `preparing_` as well lets `prepare` below start a new job with the
    // new error instead of joining the old one.
    ++generation_;
    preparing_.reset();
    attachedError_ = error;
    diagnostics_.reset();
    // The failure belonged to the report before this error, so its message goes too.
    if (phase_.kind == Phase::Kind::failed) phase_ = Phase{};
    emit changed();
    prepare();
}

// Everything one send needs, owned jointly by its callbacks. The model is held only through a
// QPointer, which turns null when the model is destroyed.
struct ReportModel::Sending {
    // The report as it was when Send was pressed; the fields can't change while it goes.
    Content content;
    Post post;
    QPointer<ReportModel> model;
    QPromise<void> ended;
};

QFuture<void> ReportModel::send() {
    if (!canSend()) return finished();
    auto sending = std::make_shared<Sending>(Sending{content(), post_, QPointer<ReportModel>(this), {}});
    sending->ended.start();
    auto ended = sending->ended.future();
    // Set before anything is posted: from here `canSend` refuses a second send and `attach`
    // ignores new errors. Set later, it could overwrite a failure that `post` reports at once.
    setPhase({Phase::Kind::sending, {}});
    if (sending->content.includeDiagnostics && !sending->content.diagnostics) {
        preparation()->then([sending](const std::string& text) {
            // The text goes into this send's own copy, since the model may no longer exist when it
            // arrives.
            sending->content.diagnostics = text;
            post(sending);
        });
    } else {
        post(sending);
    }
    return ended;
}

void ReportModel::post(const std::shared_ptr<Sending>& sending) {
    // The diagnostics can make the report too big.
    if (const auto why = sending->content.problem()) {
        if (sending->model) sending->model->setPhase(Phase::failed(*why));
        // The future ends on a refusal as well; it tells only that the send is over, and the phase
        // tells how.
        sending->ended.finish();
        return;
    }
    // The application is the context, not the model, so the outcome is taken and the future ended
    // even after the model is gone.
    onGuiThread(QCoreApplication::instance(), sending->post(sending->content.payload()).outcome,
                [sending](PostOutcome outcome) {
                    if (sending->model) sending->model->settle(outcome);
                    sending->ended.finish();
                });
}

// A status means the server answered, whatever it said; without one the request itself failed and
// `failure` and `message` tell why.
void ReportModel::settle(const PostOutcome& outcome) {
    if (outcome.status) {
        const int status = *outcome.status;
        if (status >= 200 && status <= 299) {
            setPhase({Phase::Kind::sent, {}});
            // With the model as context, the timer is dropped if the model is destroyed first.
            // `onClose` is read when it fires, not when it is set.
            QTimer::singleShot(closeDelay, this, [this] {
                if (onClose) onClose();
            });
        } else if (status == 429) {
            setPhase(Phase::failed("Too many reports are coming in right now. Try again in a while."));
        } else {
            setPhase(Phase::failed("The report server answered " + std::to_string(status) + "."));
        }
        return;
    }
    if (outcome.failure == PostOutcome::Failure::offline)
        setPhase(Phase::failed(std::string("The ") + SystemWords().computer() + " seems to be offline."));
    else setPhase(Phase::failed(outcome.message));
}

void ReportModel::copyReport() {
    std::string text = "What happened:\n" + description_.toStdString() + "\n";
    if (const QString address = email_.trimmed(); !address.isEmpty())
        text += "\nReply to: " + address.toStdString() + "\n";
    // Takes the diagnostics as they are now, without waiting for a preparation, and as raw text,
    // so they needn't be valid JSON here.
    if (includeDiagnostics_ && diagnostics_) text += "\nDiagnostics:\n" + *diagnostics_ + "\n";
    // Without a copy handler no note is shown, as nothing was copied.
    if (!copy) return;
    copy(text);
    copyNote_.show("Report copied.");
}

}  // namespace zumbrel
