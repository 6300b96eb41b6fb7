#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Posting.hpp"
#include "app/model/Toast.hpp"

namespace zumbrel {

// What the problem-report window edits and sends: the description, an optional address for a
// reply, the error the report is about, whether the diagnostics go along, and the diagnostics
// themselves. It checks the report against the server's limits, builds the body, posts it and
// moves through the phases of a send; on success it closes its window a moment later, and after a
// failure the whole report can be copied as text. Nothing typed is ever lost by a failure.
//
// On the GUI thread. Every observed member emits `changed` only when its value really changed.
class ReportModel final : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { editing, sending, sent, failed };
        Kind kind = Kind::editing;
        std::string message;  // why it failed

        static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const Phase&) const = default;
    };

    // Produces the diagnostics document for an attached error.
    using MakeDiagnostics = std::function<QFuture<std::string>(const std::optional<std::string>& attachedError)>;

    // The limits the report server takes.
    static constexpr qsizetype descriptionLimit = 5000;
    static constexpr qsizetype emailLimit = 254;
    static constexpr qsizetype bodyLimit = 65536;
    static constexpr qsizetype formattedLimit = 59000;

    ReportModel(std::optional<std::string> attachedError, MakeDiagnostics makeDiagnostics, Post post,
                QObject* parent = nullptr);
    ~ReportModel() override;

    // ---- Observed ----
    const QString& description() const { return description_; }
    void setDescription(QString value);
    const QString& email() const { return email_; }
    void setEmail(QString value);
    bool includeDiagnostics() const { return includeDiagnostics_; }
    void setIncludeDiagnostics(bool value);
    const std::optional<std::string>& attachedError() const { return attachedError_; }
    const Phase& phase() const { return phase_; }
    const std::optional<std::string>& diagnostics() const { return diagnostics_; }

    // ---- Derived ----
    // Empty, or one at sign between non-empty parts, with a dot between non-empty parts after it;
    // no white space, no second at sign, no backtick.
    bool emailIsValid() const;
    // The report's length as text: the description, the address, the diagnostics (when they go
    // along and read as JSON) and 400 for the rest.
    qsizetype formattedLength() const;
    // Why the report can't go, or none.
    std::optional<std::string> problem() const;
    bool canSend() const;
    // The request body: compact JSON with sorted keys.
    QByteArray payload() const;

    // ---- Actions ----
    // Makes sure the diagnostics are there; the future ends once they are (of this attachment).
    QFuture<void> prepare();
    // A new error for a window already open: replaces the attached one and prepares new
    // diagnostics, unless it is the same text or a send is under way or done.
    void attach(const std::string& error);
    // Validates and sends; the future ends when the send has ended (right away when the report
    // can't go). A send once started runs to its end whatever happens to the model: it holds the
    // report and the poster itself, gathers the diagnostics it waits for, and posts even when its
    // window was closed and the model dropped meanwhile; only its outcome then reaches nobody.
    QFuture<void> send();
    // Hands the report as text to `copy`, and says so for a moment (`copyNote`).
    void copyReport();
    // "Report copied." for a moment after each copy, as the panel's toasts say theirs.
    const Toast& copyNote() const { return copyNote_; }

    // Where `copyReport` puts its text; nothing by default.
    std::function<void(const std::string& text)> copy;
    // Closes the window; its presenter sets it.
    std::function<void()> onClose;
    // The wait between a successful send and `onClose`.
    std::chrono::milliseconds closeDelay{1200};

signals:
    void changed();

private:
    // What a report holds, as a value: the checks and the body are worked out from it.
    struct Content {
        QString description;
        QString email;
        bool includeDiagnostics = true;
        std::optional<std::string> diagnostics;

        qsizetype formattedLength() const;
        std::optional<std::string> problem() const;
        QByteArray payload() const;
    };
    // One gathering of the diagnostics, which the model and a send under way both wait for.
    struct Preparation;
    // A send from its start to its end.
    struct Sending;

    Content content() const;
    void setPhase(Phase phase);
    void setDiagnostics(std::optional<std::string> value);
    // The gathering of the current attachment's diagnostics, started unless it runs.
    std::shared_ptr<Preparation> preparation();
    // Runs `next` once the diagnostics of the current attachment are there.
    void whenPrepared(std::function<void()> next);
    // Checks the send's report once more and posts it; the outcome goes to the model when it is
    // still there.
    static void post(const std::shared_ptr<Sending>& sending);
    void settle(const PostOutcome& outcome);

    QString description_;
    QString email_;
    bool includeDiagnostics_ = true;
    std::optional<std::string> attachedError_;
    Phase phase_;
    std::optional<std::string> diagnostics_;
    MakeDiagnostics makeDiagnostics_;
    Post post_;
    // The gathering for `generation_`, while it runs.
    std::shared_ptr<Preparation> preparing_;
    int generation_ = 0;
    std::vector<std::function<void()>> waiters_;
    Toast copyNote_;
};

}  // namespace zumbrel
