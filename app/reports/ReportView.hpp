#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "app/model/ReportPresenter.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace zumbrel {

class PlainButton;
class ReportModel;

// The problem-report form: what happened, an optional address for a reply, the error the report
// is about, whether diagnostics go along (and what they are), and the row of the send's phase at
// the bottom: Cancel and Send while editing, a spinner while sending, thanks once sent, the
// failure with Copy Report and Try Again after one. It decides only what is shown and enabled;
// everything else is the model's. 520 wide, as tall as it needs.
class ReportView final : public QWidget {
    Q_OBJECT

public:
    // The placeholder of the e-mail field.
    static constexpr const char* samplePlaceholder = "name@example.com";

    explicit ReportView(ReportModel& model, QWidget* parent = nullptr);

    ReportModel& model() const { return model_; }
    QPlainTextEdit* descriptionEditor() const { return description_; }
    QLineEdit* emailField() const { return email_; }
    QCheckBox* diagnosticsBox() const { return include_; }
    QWidget* attachedBox() const { return attached_; }
    QLabel* attachedLabel() const { return attachedText_; }
    QLabel* invalidEmailLabel() const { return invalidEmail_; }
    QLabel* problemLabel() const { return problem_; }
    QLabel* statusLabel() const { return status_; }
    PlainButton* showIncludedButton() const { return showIncluded_; }
    PlainButton* cancelButton() const { return cancel_; }
    PlainButton* sendButton() const { return send_; }
    PlainButton* copyButton() const { return copy_; }
    PlainButton* retryButton() const { return retry_; }
    // "Report copied." beside Copy Report, while the model's note lasts.
    QWidget* copiedNote() const { return copied_; }
    QLabel* copiedText() const { return copiedText_; }
    // The "What's included" sheet while it is open.
    QDialog* includedSheet() const { return included_; }

    // Opens the sheet with the diagnostics as they would be sent.
    void showIncluded();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    ReportModel& model_;
    QWidget* attached_;
    QLabel* attachedText_;
    QPlainTextEdit* description_;
    QLabel* descriptionStandIn_;
    QLineEdit* email_;
    QLabel* invalidEmail_;
    QCheckBox* include_;
    PlainButton* showIncluded_;
    QLabel* problem_;
    QWidget* editingRow_;
    QWidget* sendingMark_;
    QLabel* status_;
    QWidget* sentRow_;
    QWidget* failedColumn_;
    QLabel* failure_;
    PlainButton* cancel_;
    PlainButton* send_;
    PlainButton* copy_;
    PlainButton* retry_;
    QWidget* copied_;
    QLabel* copiedText_;
    QPointer<QDialog> included_;
    bool prepared_ = false;
};

// "What's included": the diagnostics exactly as Send adds them, "Gathering…" until they are
// there; in every phase, whether or not they go along. 560 × 480.
class IncludedSheet final : public QWidget {
    Q_OBJECT

public:
    IncludedSheet(ReportModel& model, std::function<void()> done, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    PlainButton* doneButton() const { return done_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_;
    PlainButton* done_;
};

// The report window: a top-level window titled "Report a Problem" with a close button only,
// holding the form at its size, centred on the screen under the pointer when it opens. Closing
// it hides it.
class ReportWindow final : public QWidget, public ReportWindowPort {
    Q_OBJECT

public:
    explicit ReportWindow(ReportModel& model, QWidget* parent = nullptr);

    ReportView* form() const { return form_; }

    bool isOnScreen() const override;
    void dismiss() override;
    void bringForward(bool centre) override;

private:
    ReportView* form_;
};

}  // namespace zumbrel
