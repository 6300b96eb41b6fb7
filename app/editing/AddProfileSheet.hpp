#pragma once

#include <QtCore/QFuture>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace zumbrel {

class ProfileSheetModel;
class SheetPill;
class StatusBox;
class ToolChips;

// The sheet that adds an account or signs a profile in again, drawn from its model: a header;
// when adding, the tool chips and the profile-name field with the command the profile will be
// used by; a status box that follows the login and an optional note; the "Browser didn't open?"
// row while the browser login runs; and the capsule buttons.
//
// A window-modal dialog over the settings window. Escape and the title bar's close button cancel;
// the dialog itself stays until the model is done, and then `onClose` is called once: its
// presenter removes the sheet. Destroyed earlier, it cancels the model's work (the presenter keeps
// the model until that cancel has ended). Quitting the app while it is open cancels the model's
// work first (the login tool ends, a new account is given up); then the sheet closes, whatever
// the cancel could undo, and the app quits.
class AddProfileSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    AddProfileSheet(ProfileSheetModel& model, std::function<void()> onClose, QWidget* parent = nullptr);
    ~AddProfileSheet() override;

    // The text of the browser line for the login's output: none unless it holds "https://"; the
    // address alone under "If no browser opened, visit:".
    static std::optional<std::string> link(const std::optional<std::string>& output);

    // For tests and pictures.
    QLineEdit* nameField() const { return nameField_; }
    QAbstractButton* primaryButton() const;
    QAbstractButton* cancelButton() const;
    QAbstractButton* checkAgainButton() const;
    QAbstractButton* terminalButton() const { return terminalButton_; }
    QAbstractButton* copyButton() const { return copyButton_; }
    QAbstractButton* chip(int index) const;
    QString statusTitle() const;
    QString statusDetail() const;
    QLabel* problemLabel() const { return problem_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* usageLabel() const { return usage_; }
    bool copied() const;

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fitHeight();
    void phaseChanged();
    void startCancel();
    // The app quits: cancels, then closes for good. Ends once the sheet has been let go.
    QFuture<void> endForQuit();

    ProfileSheetModel& model_;
    std::function<void()> onClose_;
    bool closed_ = false;
    std::optional<std::string> copiedUsage_;

    QLabel* subtitle_ = nullptr;
    ToolChips* chips_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QWidget* toolField_ = nullptr;
    QWidget* nameBlock_ = nullptr;
    QLabel* prefix_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* usage_ = nullptr;
    QAbstractButton* copyButton_ = nullptr;
    QWidget* copyIcon_ = nullptr;
    QWidget* copiedIcon_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* calloutHolder_ = nullptr;
    StatusBox* status_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* browserRow_ = nullptr;
    QAbstractButton* terminalButton_ = nullptr;
    SheetPill* checkAgain_ = nullptr;
    SheetPill* cancel_ = nullptr;
    SheetPill* primary_ = nullptr;
};

}  // namespace zumbrel
