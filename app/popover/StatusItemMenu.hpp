#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QIcon>

#include <memory>

class QActionGroup;
class QDialog;
class QMenu;
class QSystemTrayIcon;

namespace zumbrel {

class AppModel;

// The tray icon's context menu: About, the tour, problem reports, the command-line link's state,
// the terminal launched tools open in, Refresh Now, Settings…, Check for Updates… and Quit.
//
// One menu for the icon's whole life (the tray host keeps a handle on it), emptied and filled
// again from the model each time it is about to show, so every title, check mark and enabled
// state is that moment's.
class StatusItemMenu final : public QObject {
    Q_OBJECT

public:
    // `model` must outlive the menu.
    explicit StatusItemMenu(AppModel& model, QObject* parent = nullptr);
    ~StatusItemMenu() override;

    // Makes the menu the icon's context menu; a second call does nothing.
    void install(QSystemTrayIcon& icon);

    QMenu& menu() const { return *menu_; }
    QMenu& terminalMenu() const { return *terminalMenu_; }
    // The About box, while it is open.
    QDialog* aboutBox() const;

    // Empties the menu and fills it from the model's state now.
    void fill();

    // The command-line line's dot: a filled circle in `colour`.
    static QIcon dot(const QColor& colour);

private:
    void fillTerminalMenu();
    void about();

    AppModel& model_;
    std::unique_ptr<QMenu> menu_;
    // A child of the menu, kept across fillings.
    QMenu* terminalMenu_ = nullptr;
    QPointer<QActionGroup> terminals_;
    QPointer<QDialog> about_;
    bool installed_ = false;
};

}  // namespace zumbrel
