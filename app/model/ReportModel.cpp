#include "app/model/ReportModel.hpp"

#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <memory>
#include <utility>

#include "app/model/Jobs.hpp"
#include "platform/SystemWords.hpp"
#include "support/Json.hpp"

namespace zumbrel {

namespace {

// The diagnostics as a JSON value, when they read as one.
std::optional<Json> parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return json::parse(*text);
    } catch (const std::exception&) {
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

qsizetype ReportModel::formattedLength() const {
    qsizetype length = description_.size() + email_.trimmed().size() + 400;
    if (includeDiagnostics_) {
        if (const auto document = parsed(diagnostics_)) length += QString::fromStdString(json::dump(*document)).size();
    }
    return length;
}

std::optional<std::string> ReportModel::problem() const {
    const qsizetype described = description_.trimmed().size();
    if (described > descriptionLimit)
        return "The description is " + std::to_string(described) + " characters; the limit is " +
               std::to_string(descriptionLimit) + ".";
    if (email_.trimmed().size() > emailLimit) return "That email address is too long.";
    if (payload().size() > bodyLimit || formattedLength() > formattedLimit)
        return "The report is too big to send. Turn off diagnostics, or shorten the description.";
    return std::nullopt;
}

bool ReportModel::canSend() const {
    return !description_.trimmed().isEmpty() && emailIsValid() && !problem() &&
           phase_.kind != Phase::Kind::sending && phase_.kind != Phase::Kind::sent;
}

QByteArray ReportModel::payload() const {
    try {
        Json body = Json::object();
        body["description"] = description_.trimmed().toStdString();
        if (const QString address = email_.trimmed(); !address.isEmpty()) body["email"] = address.toStdString();
        if (includeDiagnostics_) {
            if (auto document = parsed(diagnostics_)) body["diagnostics"] = std::move(*document);
        }
        return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception&) {
        return {};
    }
}

void ReportModel::whenPrepared(std::function<void()> next) {
    if (diagnostics_) {
        next();
        return;
    }
    waiters_.push_back(std::move(next));
    if (preparing_) return;
    preparing_ = true;
    const int noted = generation_;
    onGuiThread(this, makeDiagnostics_(attachedError_), [this, noted](std::string text) {
        // A preparation overtaken by a newer attachment is dropped; the newer one answers.
        if (generation_ != noted) return;
        preparing_ = false;
        setDiagnostics(std::move(text));
        for (auto& waiter : std::exchange(waiters_, {})) waiter();
    });
}

QFuture<void> ReportModel::prepare() {
    if (diagnostics_) return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenPrepared([promise] { promise->finish(); });
    return promise->future();
}

void ReportModel::attach(const std::string& error) {
    if (attachedError_ == error) return;
    if (phase_.kind == Phase::Kind::sending || phase_.kind == Phase::Kind::sent) return;
    ++generation_;
    preparing_ = false;
    attachedError_ = error;
    diagnostics_.reset();
    if (phase_.kind == Phase::Kind::failed) phase_ = Phase{};
    emit changed();
    prepare();
}

QFuture<void> ReportModel::send() {
    if (!canSend()) return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    setPhase({Phase::Kind::sending, {}});
    auto post = [this, promise] {
        if (const auto why = problem()) {
            setPhase(Phase::failed(*why));
            promise->finish();
            return;
        }
        onGuiThread(this, post_(payload()).outcome, [this, promise](PostOutcome outcome) {
            settle(outcome);
            promise->finish();
        });
    };
    if (includeDiagnostics_) whenPrepared(std::move(post));
    else post();
    return promise->future();
}

void ReportModel::settle(const PostOutcome& outcome) {
    if (outcome.status) {
        const int status = *outcome.status;
        if (status >= 200 && status <= 299) {
            setPhase({Phase::Kind::sent, {}});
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

void ReportModel::copyReport() const {
    std::string text = "What happened:\n" + description_.toStdString() + "\n";
    if (const QString address = email_.trimmed(); !address.isEmpty())
        text += "\nReply to: " + address.toStdString() + "\n";
    if (includeDiagnostics_ && diagnostics_) text += "\nDiagnostics:\n" + *diagnostics_ + "\n";
    if (copy) copy(text);
}

}  // namespace zumbrel
