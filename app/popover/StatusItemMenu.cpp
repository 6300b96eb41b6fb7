/*
 * Builds the menu behind the tray icon and the About box opened from it. The menu is emptied and
 * filled again each time it is about to show, so titles, enabled states and the checked terminal
 * reflect the model at that moment. Entries hold no state of their own: they call the model's
 * parts, and a terminal choice goes through the model's settings update. The menu, its terminal
 * submenu and the action group live as long as this object, while the entries are replaced on each
 * fill.
 */
#include "app/popover/StatusItemMenu.hpp"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QVBoxLayout>

#include <string>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/OnScreen.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/ZumbrelMark.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/AppVersion.hpp"
#include "app/model/StatusMenuLines.hpp"
#include "app/model/Updater.hpp"
#include "core/launch/LauncherKind.hpp"

namespace zumbrel {

namespace {

// Wide enough for the box's title in any window manager's title bar, beside its buttons.
constexpr int aboutWidth = 300;

// The switch has no default, so a compiler can warn when a tone is added; the last return covers a
// value outside the enumerators.
QColor toneColour(CLILineTone tone, ColorScheme scheme) {
    switch (tone) {
    case CLILineTone::tertiary:
        return Theme::tertiary(scheme);
    case CLILineTone::ok:
        return Theme::ok(scheme);
    case CLILineTone::critical:
        return Theme::critical(scheme);
    }
    return Theme::tertiary(scheme);
}

bool herdrInstalled(const AppModel& model) {
    return model.launching().herdrInstalled();
}

}  // namespace

StatusItemMenu::StatusItemMenu(AppModel& model, QObject* parent)
    : QObject(parent), model_(model), menu_(std::make_unique<QMenu>()) {
    // As a child of the main menu, the submenu is destroyed with it and needs no delete here.
    terminalMenu_ = new QMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        // The refresh is asked for before filling, so the command line entry shows whatever it has
        // updated by then.
        model_.commandLine().refreshCLICommandIfStale();
        fill();
    });
    // Gives the menu its entries before it has ever been shown.
    fill();
}

StatusItemMenu::~StatusItemMenu() = default;

void StatusItemMenu::install(QSystemTrayIcon& icon) {
    // Only the first call counts: a later one does nothing, even with another icon.
    if (installed_) return;
    installed_ = true;
    // The icon doesn't take ownership of the menu, so this object must outlive the icon's use of
    // it.
    icon.setContextMenu(menu_.get());
}

// Draws a centred dot half as wide as the icon, at two sizes so that dense screens get a sharp
// one. At side 16 the diameter is 8 and the margin (16 - 8) / 2 = 4; at side 32 they are 16 and 8.
QIcon StatusItemMenu::dot(const QColor& colour) {
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const qreal diameter = side * 0.5;
        painter.drawEllipse(QRectF((side - diameter) / 2, (side - diameter) / 2, diameter, diameter));
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void StatusItemMenu::fill() {
    QMenu& menu = *menu_;
    // Deletes the entries the menu owns. The terminal submenu's action belongs to that submenu, so
    // it is only taken out and can be added again below.
    menu.clear();

    menu.addAction(QStringLiteral("About"), this, &StatusItemMenu::about);
    auto* tour = menu.addAction(QStringLiteral("Getting Started\u2026"), this,
                                [this] { model_.requests().openGettingStarted(); });
    tour->setEnabled(model_.requests().canOpenGettingStarted());
    auto* report =
        menu.addAction(QStringLiteral("Report a Problem\u2026"), this, [this] { model_.requests().openReport({}); });
    report->setEnabled(model_.requests().canOpenReport());
    menu.addSeparator();

    // Menus here show no section headers nor two-line titles: a disabled item heads the section,
    // another under the line carries its detail.
    menu.addAction(QStringLiteral("Command Line"))->setEnabled(false);
    const CLILine line = cliLine(model_);
    // The colour scheme is read at each fill, so the dot follows a theme change the next time the
    // menu opens.
    menu.addAction(dot(toneColour(line.tone, environment::colorScheme(&menu))), QString::fromStdString(line.title),
                   this, [this] {
                       // Set before the window is opened, so the request is already in place by
                       // then.
                       model_.requests().setCommandLineRequest(WindowRequests::CommandLineRequest{});
                       model_.requests().openSettingsWindow();
                   });
    menu.addAction(QString::fromStdString(line.detail))->setEnabled(false);
    menu.addSeparator();

    fillTerminalMenu();
    QAction* terminal = terminalMenu_->menuAction();
    terminal->setText(QStringLiteral("Terminal: ") +
                      QString::fromStdString(terminalName(model_.config().settings.terminal, herdrInstalled(model_))));
    menu.addAction(terminal);
    menu.addSeparator();

    menu.addAction(QStringLiteral("Refresh Now"), this, [this] { model_.refreshNow(); });
    menu.addAction(QStringLiteral("Settings\u2026"), this, [this] { model_.requests().openSettingsWindow(); });
    auto* updates =
        menu.addAction(QStringLiteral("Check for Updates\u2026"), this, [this] { model_.updater().checkForUpdates(); });
    updates->setEnabled(model_.updater().canCheckForUpdates());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), this, [] { QCoreApplication::quit(); });
}

void StatusItemMenu::fillTerminalMenu() {
    QMenu& menu = *terminalMenu_;
    menu.clear();
    // Clearing the menu deletes its items but not the group, which is the menu's child; without
    // this, each fill would leave another group behind.
    delete terminals_;
    terminals_ = new QActionGroup(&menu);
    terminals_->setExclusive(true);

    // A stored choice this system can't open is checked as the terminal that stands in for it.
    const TerminalPreference current = terminal_preference::effective(model_.config().settings.terminal);
    const auto add = [&](TerminalPreference preference, const std::string& title) {
        auto* item = menu.addAction(QString::fromStdString(title));
        item->setCheckable(true);
        // Checking an item from code doesn't emit triggered, so filling the menu never writes the
        // setting.
        item->setChecked(preference == current);
        item->setData(QString::fromUtf8(terminal_preference::rawValue(preference)));
        terminals_->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] {
            // The choice is read back from the item's raw value; one that maps to no terminal
            // leaves the settings as they are.
            const auto chosen = terminal_preference::fromRawValue(item->data().toString().toStdString());
            if (!chosen) return;
            model_.updateSettings([preference = *chosen](Settings& settings) { settings.terminal = preference; });
        });
    };
    const bool herdr = herdrInstalled(model_);
    for (const auto& choice : terminalChoices()) {
        // An empty choice stands for a separator between groups of terminals.
        if (choice) add(*choice, terminalName(*choice, herdr));
        else menu.addSeparator();
    }
}

QDialog* StatusItemMenu::aboutBox() const { return about_; }

void StatusItemMenu::about() {
    // One box: asking again brings it forward.
    if (about_) {
        about_->show();
        about_->raise();
        about_->activateWindow();
        return;
    }
    // The app's mark, its name and the version (with the build number when the build set one),
    // centred in a box wide enough for its title.
    auto* box = new QDialog(nullptr, Qt::Dialog);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without this, closing the box as the last open window could quit the whole app, which lives
    // on in the tray.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowTitle(QStringLiteral("About Zumbrel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(6);
    column->addWidget(new ZumbrelMark(64), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Zumbrel"), Theme::font(14, QFont::Bold), Theme::primary), 0,
                      Qt::AlignHCenter);
    QLabel* version = plainLabel(AppVersion::currentLine(), Theme::font(11), Theme::secondary);
    // Lets the version be selected and copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(version, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    PlainButton* ok = calloutButton(QStringLiteral("OK"), true);
    // Accepting also deletes the box, because it is set to delete on close.
    connect(ok, &QAbstractButton::clicked, box, &QDialog::accept);
    column->addWidget(ok, 0, Qt::AlignHCenter);
    box->setMinimumWidth(aboutWidth);
    // Settles the size before the box is centred, since the position depends on it.
    box->adjustSize();
    about_ = box;
    centreOnScreen(box);
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace zumbrel
