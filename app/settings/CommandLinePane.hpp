#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <optional>
#include <string>

#include "core/uninstall/CLILink.hpp"

class QLabel;
class QVBoxLayout;

namespace zumbrel {

class Callout;
class CommandLineLinkModel;
class Launching;
class PlainButton;
struct RealUser;
class WindowRequests;

// The settings window's Command Line page: whether ~/.local/bin/zumbrel links to the helper inside
// the app, the one button that installs or removes it, a warning when something else sits at that
// path (with a confirmed replace when it is not a folder), and the line to add to the shell's
// start-up file when a new terminal would not find the command. It never touches the link itself:
// every action is one call of the model, whose answer (a failure, or where a replaced item went)
// shows as the line at the bottom. It also serves the model's requests for this page.
class CommandLinePane final : public QWidget {
    Q_OBJECT

public:
    // What occupies the link's path when it is not the app's link.
    struct Notice {
        QString title;
        QString detail;
        bool offersReplace = false;
        bool operator==(const Notice&) const = default;
    };

    // The line the PATH callout copies.
    static constexpr const char* pathLine = "export PATH=\"$HOME/.local/bin:$PATH\"";

    // `launching` copies the PATH line; `requests` brings the requests for this page.
    CommandLinePane(CommandLineLinkModel& link, Launching& launching, WindowRequests& requests, bool scrollable = true,
                    QWidget* parent = nullptr);
    ~CommandLinePane() override;

    // The warning for a status, none when nothing foreign is at the path; a foreign link's target
    // is shown under `home` with a tilde.
    static std::optional<Notice> notice(const CLILink::Status& status, const std::filesystem::path& home);
    // The start-up file of `user`'s login shell that a PATH line belongs in, as "~/…".
    static QString startupFile(const RealUser& user);

    // What the page shows now, for its tests.
    QLabel* secondLine() const { return secondLine_; }
    PlainButton* installButton() const { return install_; }
    PlainButton* removeButton() const { return remove_; }
    QWidget* linkedBadge() const { return linked_; }
    QWidget* plainCommandBlock() const { return plainBlock_; }
    Callout* noticeCallout() const { return noticeCallout_; }
    PlainButton* replaceButton() const { return replace_; }
    Callout* pathCallout() const { return pathCallout_; }
    PlainButton* copyLineButton() const { return copyLine_; }
    // The line at the bottom: the last failure in the critical colour, or the note of a replace
    // in the secondary one; at most one of the two shows.
    QLabel* errorLine() const { return errorLine_; }
    QLabel* noteLine() const { return noteLine_; }
    // The open replace confirmation, none while closed.
    QMessageBox* replaceConfirmation() const { return confirmingReplace_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void takeRequest(bool onShow);
    void showResult(const std::optional<std::string>& error, const std::optional<std::string>& note = std::nullopt);
    void confirmReplace();
    void install(bool replacing);

    CommandLineLinkModel& link_;
    Launching& launching_;
    WindowRequests& requests_;
    QLabel* secondLine_;
    PlainButton* install_;
    PlainButton* remove_;
    QWidget* linked_;
    QWidget* plainDivider_;
    QWidget* plainBlock_;
    QWidget* noticeHolder_;
    QVBoxLayout* noticeLayout_;
    Callout* noticeCallout_ = nullptr;
    PlainButton* replace_ = nullptr;
    std::optional<Notice> shownNotice_;
    Callout* pathCallout_;
    PlainButton* copyLine_;
    QLabel* errorLine_;
    QLabel* noteLine_;
    QPointer<QMessageBox> confirmingReplace_;
    // The request id the page last saw; whether it has been on screen.
    std::optional<QUuid> requestSeen_;
    bool shown_ = false;
};

}  // namespace zumbrel
