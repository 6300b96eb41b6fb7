// The menu-bar app's process entry.

#include <QtDBus/QDBusConnection>
#include <QtWidgets/QApplication>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/ReportsWiring.hpp"
#include "app/editing/ProfilesPane.hpp"
#include "app/editing/ProjectsPane.hpp"
#include "app/kit/QuitDeferral.hpp"
#include "app/kit/QuitKeys.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Problems.hpp"
#include "app/model/ReportServer.hpp"
#include "app/platform/AlertSound.hpp"
#include "app/platform/AppInstance.hpp"
#include "app/platform/Appearance.hpp"
#include "app/platform/AutostartLoginItem.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/DBusNotifications.hpp"
#include "app/platform/InotifyWatchPort.hpp"
#include "app/platform/LoginItemEntry.hpp"
#include "app/platform/LogindSleepWake.hpp"
#include "app/platform/PopoverWindow.hpp"
#include "app/platform/QuitSignals.hpp"
#include "app/platform/RevealInFileManager.hpp"
#include "app/platform/TrayIcon.hpp"
#include "app/popover/FolderPicker.hpp"
#include "app/popover/MenuBarLabel.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/popover/StatusItemMenu.hpp"
#include "app/settings/SettingsPanes.hpp"
#include "app/settings/SettingsPlacement.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/tour/GettingStartedView.hpp"
#include "app/tour/TourWindow.hpp"
#include "core/platform/CurrentUser.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/ProcessEnvironment.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/TerminalText.hpp"

int main(int argc, char** argv) {
    using namespace zumbrel;
    ProcessSignals::ignoreBrokenPipe();

    RealUser user;
    try {
        user = currentUser();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Zumbrel: %s\n", error.what());
        return 1;
    }
    const auto environment = processEnvironment();

    // The uninstaller runs the app only to turn Open at Login off: no display, no window, no home.
    if (const auto status = unregisterLoginItemIfAsked(argc, argv, user, environment)) return *status;

    // From here on the signals a desktop or a terminal ends programs with end the app as Quit does,
    // also those that come before the event loop runs. (Without a pipe for them, which nothing but
    // a process out of descriptors meets, they keep their default actions.)
    QuitSignals::catchSignals();

    // One app per home folder: a start on a home whose app runs opens that app's panel and goes,
    // touching nothing in the home. A start on a home whose app is quitting waits for it to end.
    const auto paths = ZumbrelPaths::resolve(environment, user);
    const std::string shownHome = TerminalText::clean(paths.root().string());
    const auto minutes = static_cast<long long>(AppInstance::quittingPatience.count());
    AppInstance instance = AppInstance::claim(paths, QuitSignals::caughtDescriptor(), [&shownHome, minutes] {
        std::fprintf(stderr,
                     "Zumbrel: Zumbrel is quitting on %s; starting once it has ended (waiting up to %lld minutes).\n",
                     shownHome.c_str(), minutes);
    });
    switch (instance.outcome()) {
        case AppInstance::Outcome::first:
            break;
        case AppInstance::Outcome::handedOver:
        case AppInstance::Outcome::interrupted:
            return 0;
        case AppInstance::Outcome::noAnswer:
            std::fprintf(stderr,
                         "Zumbrel: Zumbrel is already running on %s but didn't answer. Quit it (or end it), then "
                         "start Zumbrel again.\n",
                         shownHome.c_str());
            return 1;
        case AppInstance::Outcome::stillQuitting:
            std::fprintf(stderr,
                         "Zumbrel: Zumbrel is still quitting on %s after %lld minutes. Start Zumbrel again once it "
                         "has ended.\n",
                         shownHome.c_str(), minutes);
            return 1;
    }
    if (!instance.problem().empty())
        std::fprintf(stderr, "Zumbrel: %s.\n", TerminalText::clean(instance.problem()).c_str());

    QApplication application(argc, argv);
    // Qt takes the whole locale from the environment; numbers formatted with printf and friends
    // (the scorer's reasons among them) keep their decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Zumbrel"));
    // The panel closing is not the app quitting.
    QApplication::setQuitOnLastWindowClosed(false);
    // Light or dark as the desktop is, followed live; standard widgets drawn to match.
    Appearance appearance;
    appearance.applyToApplication();

    // The panel and its tray icon come first: the model steps the panel aside and puts the icon
    // away through its ports. The panel's view, which reads the model, comes once it exists.
    PopoverWindow popover;
    TrayIcon tray(popover);

    AppModel::Ports ports;
    ports.watchPort = [] { return std::make_unique<InotifyWatchPort>(); };
    ports.sleepWake = std::make_shared<LogindSleepWake>();
    ports.reveal = [](const std::string& path) { revealInFileManager(path); };
    // No update framework here and no feed compiled in: updates stay off. The test build of the
    // app counts as under tests, which keeps them off whatever a framework would say.
#ifdef ZUMBREL_APP_TESTING
    ports.updates.underTests = true;
#endif
    // Launching copies to the clipboard, and steps the popover aside for the folder panel.
    ports.launching.writePasteboard = writeClipboard;
    ports.launching.pickFolder = [](const ProfileID& profile, const QString& start) {
        return FolderPicker::pick(profile, start);
    };
    ports.popoverVisible = [&popover] { return popover.isVisible(); };
    ports.closePopover = [&popover] { popover.hide(); };
    ports.reopenPopover = [&tray] { tray.showPopover(); };
    // After an uninstall the icon goes: the settings window's Quit Zumbrel is the way out.
    ports.hideStatusItem = [&tray] { tray.putAway(); };
    ports.pickFolders = [home = QString::fromStdString(AppModel::homeDirectoryOf(user, environment))] {
        return FolderPicker::pickProjects(home);
    };
    // The uninstall turns Open at Login off through the same autostart entry.
    ports.loginItemService = std::make_shared<AutostartLoginItem>(
        user.home, environment, QCoreApplication::applicationFilePath().toStdString());
    // Problem reports and usage sharing, wired before the first refresh asks whether a usage report
    // is due: the report window behind every "Report…" entry and the posters to the report server
    // (none in a development build or the test build, which never send).
#ifdef ZUMBREL_APP_TESTING
    ReportsWiring reports(std::nullopt);
#else
    ReportsWiring reports(ReportServer::compiledIn());
#endif
    reports.fill(ports);
    auto model = AppModel::live(paths, user, environment, std::move(ports));
    reports.wire(*model);
    // Notices go to the desktop's notification server; its clicks come back to the model.
    model->notifications().install(std::make_shared<DBusNotifications>(QDBusConnection::sessionBus()));
    model->start();

    auto* view = new PopoverView(*model, true, ReportsWiring::usageNotice());
    view->setReducedMotion(appearance.reducedMotion());
    QObject::connect(&appearance, &Appearance::reducedMotionChanged, view, &PopoverView::setReducedMotion);
    popover.setContent(view);
    // The icon's context menu: a right click, or a click with Control held, opens it.
    StatusItemMenu statusMenu(*model);
    statusMenu.install(tray.icon());
    // The tray shows what the menu bar would, in the desktop's scheme; it goes with the model.
    auto* label = new MenuBarLabel(*model, appearance.colorScheme(),
                                   {[&tray](const QIcon& icon) { tray.icon().setIcon(icon); },
                                    [&tray](const QString& text) { tray.icon().setToolTip(text); }},
                                   model.get());
    QObject::connect(&appearance, &Appearance::colorSchemeChanged, label, &MenuBarLabel::setColorScheme);
    // Without a tray the panel is the app's only window: closing it quits.
    QObject::connect(&popover, &PopoverWindow::closed, &popover, [&popover] {
        if (popover.isWindowMode()) QApplication::quit();
    });

    // The settings window opens under the tray icon (where the tray says where it is) and closes
    // the popover. Each section's pane comes from this table; a section without one shows an
    // empty page.
    SettingsView::Panes panes = settingsPanes();
    // The panes of the other feature folders, which the settings window's own doesn't include.
    panes[SettingsView::Section::projects] = SettingsView::pane<ProjectsPane>();
    panes[SettingsView::Section::general] = [](AppModel& owner, bool) -> QWidget* {
        return new GeneralPane(owner, ReportsWiring::generalPaneUsage());
    };
    // Accounts are added and signed in from the Profiles page; the tools open the browser
    // themselves.
    panes[SettingsView::Section::profiles] = SettingsView::pane<ProfilesPane>();
    auto settings = std::make_unique<SettingsPlacement>(
        [&tray]() -> std::optional<QRect> {
            const QRect frame = tray.icon().geometry();
            return frame.isValid() ? std::optional(frame) : std::nullopt;
        },
        [&model, &panes] { return new SettingsView(*model, panes); });
    settings->setPopover(&popover);
    model->requests().setOpenSettings([&settings] { settings->open(); });

    // The getting-started tour, in a window of its own, opened from the status menu and the About
    // pane. The start's decision is taken only now that a tour can open: the record it claims is
    // never claimed again, so a claim made with no window to show would lose a new user's tour.
    model->gettingStarted().ports().makeWindow = [&appearance](GettingStartedViewModel& tour) {
        auto window = std::make_unique<TourWindow>(tour);
        window->view()->setReducedMotion(appearance.reducedMotion());
        return std::unique_ptr<TourWindowPort>(std::move(window));
    };
    model->gettingStarted().ports().alertSound = playAlertSound;
    model->requests().setOpenGettingStarted([&model] { model->gettingStarted().show(); });
    model->openGettingStartedIfNew();

    // Quitting stops the model (cancelling a refresh under way). Then every object that owns jobs
    // waits for them as it goes, the work no one owns (a report on its way) ends, and the problems
    // still queued are written.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, model.get(), [&model] { model->stop(); });
    // The Quit keys quit from any window, a sheet's or a dialog's too; a later start on this home
    // opens the panel, unless a quit is held back (the app is on its way out: the start waits for
    // it); a signal quits. None of them acts before the event loop runs.
    QuitKeys quitKeys;
    instance.serve([&tray] { tray.showPopover(); }, &QuitDeferral::holding);
    QuitSignals quitSignals;
    const int status = QApplication::exec();
    // Later starts wait for the home until this process has let go of it, at its very end.
    instance.stopServing();
    // The panel's and the settings window's views read the model: they go first.
    popover.setContent(nullptr);
    model->requests().setOpenSettings(nullptr);
    settings.reset();
    model.reset();
    awaitProcessWork();
    return status;
}
