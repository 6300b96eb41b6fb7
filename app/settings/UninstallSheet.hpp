#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/uninstall/UninstallBlock.hpp"
#include "core/uninstall/UninstallReport.hpp"

class QLabel;
class QVBoxLayout;

namespace zumbrel {

class PlainButton;
class UninstallModel;

// The sheet in which the user reviews what uninstalling will do, starts it and sees how it ended:
// one view per phase of its model, rebuilt whenever the model changes. It keeps no state of its
// own. Escape and the window's close button both come to one handler: Escape presses the view's
// Cancel or Close where it has that shortcut (not in the failed view), the close button presses an
// enabled Cancel or Close and does nothing while a run works or once it is done. Return presses
// Quit Zumbrel when done and nothing anywhere else, whichever pill has the focus: nothing that
// removes is pressed by a key but Space on the pill itself.
// Quitting the app while it is open closes it first: a run under way is waited for, and once the
// uninstall is done, the quit is Quit Zumbrel's (the preferences go too).
class UninstallSheet final : public QDialog {
    Q_OBJECT

public:
    // The look of a pill button.
    enum class PillStyle { neutral, prominent, destructive };
    // Ends the process with a status.
    using Exit = std::function<void(int status)>;

    // `onClose` closes the sheet: its owner drops it, and the model with it. `home` is the real
    // user's home, against which session folders are written.
    UninstallSheet(UninstallModel& model, std::function<void()> onClose, std::filesystem::path home,
                   QWidget* parent = nullptr);
    ~UninstallSheet() override;

    // ---- Building blocks ----------------------------------------------------------------------

    // A bold title over a secondary detail that wraps.
    static QWidget* header(const QString& title, const QString& detail);
    // A capsule button in the style's colours; a disabled one is faded and ignores clicks.
    static PlainButton* pill(const QString& title, PillStyle style, bool enabled, std::function<void()> action);
    // The buttons at the foot of a view, at its right edge.
    static QWidget* actions(const QList<QWidget*>& buttons);
    // The grey list box holding `rows`.
    static QWidget* card(const QList<QWidget*>& rows);
    // A line of a report: plain, selectable, wrapping.
    static QLabel* reportLine(const QString& text);

    // The lines that describe one block: a running session's id, process and folder (under `home`
    // with a leading tilde), a login's id, or the busy sentence.
    static std::vector<std::string> lines(const UninstallBlock& block, const std::filesystem::path& home);
    // Whether a session runs whose terminal window is gone.
    static bool hasLeftovers(const std::vector<UninstallBlock>& blocks);
    // The done view's detail: the accounts signed out and, when moved, the conversations moved.
    static QString doneDetail(const UninstallReport& report, int signedOutCount);
    // Why some conversation files stayed in the hub, when any did; `home` names Zumbrel's home
    // folder as the user knows it.
    static std::optional<QString> keptLine(const UninstallReport& report, const QString& home);
    // What to delete by hand when continuing past failed sign-outs, when there is anything.
    static std::optional<QString> keychainNote(const std::vector<SignOutFailure>& failures);
    // Closes the sheet, then on the event loop's next turn clears the app's preferences (a failure
    // ignored) and ends the process with status 0.
    static void quitAfterUninstall(std::function<void()> close, const std::filesystem::path& home, Exit exit);

    // ---- For its owner and its tests ----------------------------------------------------------

    UninstallModel& model() const { return model_; }
    // How Quit Zumbrel ends the process; the application's exit unless set.
    void setExit(Exit exit) { exit_ = std::move(exit); }
    // The current view's pill of that title; none when it has none.
    PlainButton* button(const QString& title) const;
    // The current view's widget.
    QWidget* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Dismissal { escape, closeButton };

    void rebuild();
    // Zumbrel's home folder as the texts name it.
    QString shownHome() const;
    // Escape and the close button.
    void dismiss(Dismissal how);
    // A view that asks before it destroys: `leave` is what Escape and the close button do; Return
    // does nothing.
    void leaveBy(const std::function<void()>& leave);
    void quit();
    // The app quits: once no run works, closes the sheet as its way out does. Ends when it has.
    QFuture<void> endForQuit();
    void startRun(bool continueAnyway);
    void endLeftovers();

    QList<QWidget*> planView(bool working);
    QList<QWidget*> blockedView(const std::vector<UninstallBlock>& blocks);
    QList<QWidget*> signOutFailedView(const std::vector<SignOutFailure>& failures,
                                      const std::vector<ProfileID>& signedOut);
    QList<QWidget*> stoppedView(const UninstallReport& report);
    QList<QWidget*> doneView(const UninstallReport& report);
    QList<QWidget*> failedView(const std::string& text);

    UninstallModel& model_;
    std::function<void()> onClose_;
    std::filesystem::path home_;
    Exit exit_;
    QVBoxLayout* layout_;
    QWidget* view_ = nullptr;
    // What Escape and the close button press in the current view; none: nothing.
    std::function<void()> escape_;
    std::function<void()> closeButton_;
    // What Return presses; none: nothing.
    std::function<void()> defaultAction_;
};

}  // namespace zumbrel
