/*
 * Builds the terminal command for a session, a sign-in or a first account, and runs it in a
 * terminal or puts it on the pasteboard. The launch and sign-in methods hand a command maker, and
 * a refusal check where a folder is involved, to open(), which starts the launcher as a job and
 * reports back on the GUI thread. opening_ spans that job and keeps a second terminal launch out,
 * while plain copying ignores it. Sign-ins wait in signIns_ under their attempt until
 * finishedSignIns() finds a good result on disk or they grow too old.
 */
#include "app/model/Launching.hpp"

#include <QtCore/QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/model/AppModel.hpp"
#include "app/model/CommandLineLinkModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"
#include "app/model/Problems.hpp"
#include "app/model/Toast.hpp"
#include "core/launch/AppleScriptLauncher.hpp"
#include "core/launch/GhosttyLauncher.hpp"
#include "core/launch/HerdrLauncher.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/LaunchError.hpp"
#include "core/launch/SystemTerminalLauncher.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/resolution/IdentityState.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/resolution/ResolutionError.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view launchCopied = "Launch command copied. Paste it in a terminal.";
constexpr std::string_view stillOpening = "Still opening the last session. Try again once it's open.";
constexpr std::string_view firstRunCopied = "Copied. Paste it in a terminal.";

// " <note>" when the copied command had to leave its folder out; empty otherwise.
std::string noteSuffix(const TerminalCommand& command) {
    const auto note = command.copyNote();
    return note ? " " + *note : std::string();
}

// The resolver's first line: the later lines hold the commands that fix it.
std::string firstLine(const std::string& text) {
    // With no line break, find gives npos and the whole text is kept; "A\nB" gives "A".
    return text.substr(0, text.find('\n'));
}

// The executable is left open because open() calls the same maker more than once: with the name
// users type for the copied text, and with the bundled helper's path for the run. Everything else
// is held by value, so the maker can outlive the click and still be used after the launcher's job
// has failed.
Launching::MakeCommand launchCommand(Provider provider, std::optional<ProfileID> profile,
                                     std::optional<std::string> folder, std::optional<std::string> home) {
    return [provider, profile = std::move(profile), folder = std::move(folder),
            home = std::move(home)](const std::string& executable) {
        return LaunchCommand{executable, provider, profile, folder, {}, home}.terminal();
    };
}

// The refusal check of a launch in `folder`; a model that is gone refuses nothing.
Launching::Authorize refusalCheck(const Launching* model, Provider provider, std::optional<ProfileID> profile,
                                  std::string folder) {
    // QPointer turns null when the model is destroyed, so a check that outlives the model doesn't
    // reach into it.
    return [self = QPointer<const Launching>(model), provider, profile = std::move(profile),
            folder = std::move(folder)]() -> std::optional<std::string> {
        if (!self) return std::nullopt;
        return self->refusal(provider, profile, folder, std::nullopt);
    };
}

// What a launcher's failure says: its own sentence, or the terminal's name and the error. The
// sentence may carry a terminal's raw output, which is shown and stored: control characters go.
std::string failureMessage(LauncherKind kind, const std::exception& error) {
    // A LaunchError is already a full sentence and stands alone; other exceptions get the form
    // "<terminal> didn't open: <error>".
    if (dynamic_cast<const LaunchError*>(&error) != nullptr) return TerminalText::clean(error.what());
    return TerminalText::clean(std::string(launcher_kind::displayName(kind)) + " didn't open: " + error.what());
}

}  // namespace

Launching::Launching(const AppModel& app, CommandLineLinkModel& commandLine, Toast& toast, Ports ports, QObject* parent)
    : QObject(parent), app_(app), commandLine_(commandLine), toast_(toast), ports_(std::move(ports)) {
    // Calling an empty std::function throws, so each port left empty is filled here and the other
    // methods call ports without testing them.
    if (!ports_.writePasteboard) ports_.writePasteboard = [](const std::string&) {};
    if (!ports_.pickFolder) {
        // A finished future holding no folder reads as a cancelled panel, so launchInFolder() ends
        // quietly.
        ports_.pickFolder = [](const ProfileID&, const QString&) {
            return QtFuture::makeReadyFuture(std::optional<QString>());
        };
    }
    // Each launch gets launchers of its own, for the real user, with the app's start-up
    // environment: they pass on only the user's locale and what a terminal needs to reach the
    // display.
    if (!ports_.makeLauncher) {
        // The user and environment are captured as copies, so the factory doesn't go back to the
        // app model when a launch asks for a launcher.
        ports_.makeLauncher = [user = app_.paths().user(), environment = app_.context().baseEnvironment](
                                  LauncherKind kind) -> std::shared_ptr<Launcher> {
            auto runner = std::make_shared<LiveProcessRunner>();
            switch (kind) {
            case LauncherKind::herdr:
                return std::make_shared<HerdrLauncher>(std::move(runner), user, environment);
            case LauncherKind::ghostty:
                return std::make_shared<GhosttyLauncher>(std::move(runner), user, environment);
            // These two leave the switch because their launcher depends on the platform chosen
            // below.
            case LauncherKind::iterm:
            case LauncherKind::terminal:
                break;
            }
#ifdef __APPLE__
            return std::make_shared<AppleScriptLauncher>(kind, std::move(runner), user);
#else
            return std::make_shared<SystemTerminalLauncher>(kind, user, environment);
#endif
        };
    }
    if (!ports_.herdrInstalled) {
        // Looks for the executable through a new launcher at each call; no answer is kept here
        // between launches.
        ports_.herdrInstalled = [user = app_.paths().user()] {
            return HerdrLauncher(std::make_shared<LiveProcessRunner>(), user).executable().has_value();
        };
    }
}

Launching::~Launching() = default;

void Launching::setOpening(bool value) {
    assignObserved(opening_, value, [this] { emit openingChanged(); });
}

std::optional<std::string> Launching::commandHome() const {
    const ZumbrelPaths& paths = app_.paths();
    const RealUser& user = paths.user();
    // Both paths are normalized the same way before they are compared. With a user home of
    // /Users/me, a root of /Users/me/.zumbrel gives none, and a root of /Volumes/work/zumbrel
    // gives that path.
    const std::string home = PathMatcher::normalize(paths.root().string(), user);
    if (home == PathMatcher::normalize((user.home / ".zumbrel").string(), user)) return std::nullopt;
    return home;
}

std::optional<std::string> Launching::refusal(Provider provider, const std::optional<ProfileID>& profile,
                                              const std::string& folder,
                                              const std::optional<std::string>& origin) const {
    // Failures are weighed differently here: unreadable settings refuse the launch, since the
    // rules can't be checked without them, while unreadable snapshots or identity state don't
    // refuse it by themselves.
    ZumbrelConfig config;
    try {
        config = ConfigStore(app_.paths()).load();
    } catch (const std::exception& error) {
        return "Couldn't read Zumbrel's settings (" + std::string(error.what()) +
               "), so nothing was launched or copied.";
    }
    // Filled from the app model first, so that when the read below throws, these values are still
    // in place.
    AppModel::Snapshots snapshots = app_.snapshots();
    try {
        snapshots = StateStore(app_.paths()).snapshots().read();
    } catch (const std::exception&) {
        // The snapshots shown serve as well.
    }
    const ProfileResolver resolver(std::move(config), std::move(snapshots), app_.now(), app_.paths().user());
    const LaunchFolders folders{PathMatcher::normalize(folder, app_.paths().user()), origin};
    std::optional<std::string> explicitName;
    // Only a given account is named to the resolver; without one, it makes the choice itself.
    if (profile) explicitName = profile->rawValue;
    try {
        // The chosen account is dropped: only whether this throws matters. The identity state is
        // read inside the same try, so a failure there that isn't a ResolutionError ends in the
        // handler that refuses nothing.
        resolver.resolve(provider, folders, explicitName, false, IdentityState::read(app_.paths()));
    } catch (const ResolutionError& error) {
        // No allowed account at all is for the helper to explain in the terminal.
        if (error.errorCase() == ResolutionError::Case::noAllowedProfile) return std::nullopt;
        return firstLine(error.description());
    } catch (const std::exception&) {
        // The helper makes its own choice, and says so when it finds none.
    }
    return std::nullopt;
}

void Launching::copyLaunchCommand(const Profile& profile, const std::optional<std::string>& folder) {
    // Without a folder the refusal check is skipped.
    if (folder) {
        if (const auto refused = refusal(profile.provider, profile.id, *folder, std::nullopt)) {
            show(*refused + " Nothing was copied.");
            return;
        }
    }
    const TerminalCommand command =
        launchCommand(profile.provider, profile.id, folder, commandHome())(commandLine_.cliCommand());
    // Tested before the pasteboard is written, so what the user had there survives a refusal.
    if (command.homeIsUnsafe()) {
        show(std::string(unsafeHomeToast));
        return;
    }
    writePasteboard(command.copyable());
    const auto note = command.copyNote();
    // A note takes the place of the "Paste it in a terminal." hint rather than following it.
    show(note ? "Launch command copied. " + *note : std::string(launchCopied));
}

// The early returns give a finished future holding false. Only a launch that reaches the launcher
// ends later, through the continuation at the bottom, and only there can the answer be true.
QFuture<bool> Launching::open(std::string copied, bool copyOnly, Authorize authorize, MakeCommand make) {
    const auto done = [](bool opened) { return QtFuture::makeReadyFuture(opened); };
    if (authorize) {
        if (const auto refused = authorize()) {
            show(*refused + " Nothing was opened or copied.");
            return done(false);
        }
    }
    // The form meant for the user's eyes and pasteboard, naming the helper as it is typed; the one
    // a terminal runs is made separately further down.
    const TerminalCommand shown = make(commandLine_.cliCommand());
    if (shown.homeIsUnsafe()) {
        show(std::string(unsafeHomeToast));
        return done(false);
    }
    // Taken now because both the plain copy and the missing-folder case below use them.
    const std::string copyText = shown.copyable();
    const std::string note = noteSuffix(shown);

    // No kind means there is no terminal to open, and the command is copied.
    const auto kind = terminal_preference::launcher(app_.config().settings.terminal, herdrInstalled());
    if (!kind || copyOnly) {
        // Copying needs no terminal, so it works while another launch is opening.
        writePasteboard(copyText);
        show(copied + note);
        return done(false);
    }
    // The caller that must say so says so (Launch in Folder…).
    if (opening_) return done(false);

    const TerminalCommand run = make(commandLine_.bundledCLIPath());
    // A command without a folder has nothing to check. The error_code form doesn't throw when the
    // folder can't be examined: it gives false, so that case takes the same path as a missing
    // folder.
    if (run.directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*run.directory, error)) {
            writePasteboard(copyText);
            // The second text goes to the toast as the failure and, unlike the shown message,
            // leaves the path out.
            show(TerminalText::clean(*run.directory) + " no longer exists. Copied the command instead." + note,
                 "The launch folder no longer exists.");
            return done(false);
        }
    }

    // Nothing between the busy check and here gives the event loop a turn, so two launches
    // can't both pass it.
    setOpening(true);
    const std::string name(launcher_kind::displayName(*kind));
    QFuture<std::optional<std::string>> opened;
    // makeLauncher runs here, while the job's captures are built, so it can throw before there is
    // a job. The outer handler turns that into an ordinary failed result; otherwise the
    // continuation would never run and opening_ would stay true, dropping every later terminal
    // launch.
    try {
        // The launcher blocks (herdr: a few steps of up to ten seconds each): it runs as a job.
        opened = runJob([launcher = makeLauncher(*kind), run, kind = *kind]() -> std::optional<std::string> {
            // Inside the job an exception becomes the result's text, so the continuation has one
            // kind of answer to deal with: none for success, a sentence for failure.
            try {
                launcher->open(run);
                return std::nullopt;
            } catch (const std::exception& error) {
                return failureMessage(kind, error);
            }
        });
    } catch (const std::exception& error) {
        opened = QtFuture::makeReadyFuture(std::optional<std::string>(failureMessage(*kind, error)));
    }

    // The check and the maker move into the continuation because a failed launch needs both again.
    return onGuiThread(this, opened,
                       [this, name, authorize = std::move(authorize),
                        make = std::move(make)](const std::optional<std::string>& failure) {
                           if (!failure) {
                               // In each outcome the toast is shown before the flag is cleared, so
                               // whoever reacts to openingChanged finds the message already handed
                               // over.
                               show("Opened in " + name + ".");
                               setOpening(false);
                               return true;
                           }
                           Problems::record("launch", *failure);
                           // The account may have been refused meanwhile: then the command is not worth copying.
                           const auto refused = authorize ? authorize() : std::nullopt;
                           if (refused) {
                               show(*failure + " " + *refused + " Nothing was copied.", *failure);
                           } else {
                               // Built anew so that it carries the helper's name as it stands now;
                               // account, folder and home are still those captured at the click.
                               const TerminalCommand again = make(commandLine_.cliCommand());
                               writePasteboard(again.copyable());
                               show(*failure + " Copied the command instead." + noteSuffix(again), *failure);
                           }
                           setOpening(false);
                           return false;
                       });
}

QFuture<bool> Launching::launch(const Profile& profile, std::optional<std::string> folder) {
    Authorize authorize;
    // The check must take its copy of the folder here, before the next statement moves the folder
    // into the maker.
    if (folder) authorize = refusalCheck(this, profile.provider, profile.id, *folder);
    auto make = launchCommand(profile.provider, profile.id, std::move(folder), commandHome());
    return open(std::string(launchCopied), false, std::move(authorize), std::move(make));
}

QFuture<void> Launching::launch(const ProjectsViewModel::Row& row, const ProjectsViewModel::ToolLine& line) {
    // No account is named, so the helper chooses one. The maker and the check copy what they need
    // from the row and line, which may change once this returns.
    auto make = launchCommand(line.provider, std::nullopt, row.path, commandHome());
    return open("Launch command for " + row.name + " copied. Paste it in a terminal.", false,
                refusalCheck(this, line.provider, std::nullopt, row.path), std::move(make))
        .then([](bool) {});
}

QFuture<void> Launching::launchInFolder(const Profile& profile) {
    if (opening_) {
        show(std::string(stillOpening));
        return QtFuture::makeReadyFuture();
    }
    // The panel would open behind the popover.
    if (app_.popoverVisible()) app_.closePopover();
    // The first panel starts in the home directory, later ones in the last pick.
    const QString start = lastPickedFolder_.value_or(QString::fromStdString(app_.homeDirectory()));
    // The profile is captured by value because the panel may stay open long after the caller's
    // reference is gone. The callback itself gives a future, so unwrap() below flattens the two:
    // the caller's future ends when the launch does, not when the panel closes.
    return onGuiThread(this, ports_.pickFolder(profile.id, start),
                       [this, profile](const std::optional<QString>& chosen) -> QFuture<void> {
                           // Cancelled: the popover stays closed and nothing is said.
                           if (!chosen) return QtFuture::makeReadyFuture();
                           // Kept before any check, so a folder whose launch is then refused is
                           // still where the next panel starts.
                           lastPickedFolder_ = *chosen;
                           // A launch that ended in a copy counts as not launched, so the popover
                           // also comes back when the command was only copied, by preference or
                           // after a failure.
                           const auto cameBack = [this](bool launched) {
                               // The user is to see why nothing opened.
                               if (!launched && !app_.popoverVisible()) app_.reopenPopover();
                           };
                           // A launch that started while the panel was open (a notice's button)
                           // would make this one drop silently.
                           if (opening_) {
                               show(std::string(stillOpening));
                               cameBack(false);
                               return QtFuture::makeReadyFuture();
                           }
                           // A folder named "~x" is a folder of that name, not a user's home.
                           const std::string folder = PathMatcher::normalizeLiteral(chosen->toStdString());
                           return onGuiThread(this, launch(profile, folder), cameBack);
                       })
        .unwrap();
}

QFuture<void> Launching::logIn(const Profile& profile) {
    std::string attempt = LoginAttempts::newID();
    // Stored before open(), so the sign-in is awaited even if its command ends up only copied and
    // the user pastes it later. The attempt is copied into the map here; the next statement moves
    // it away.
    signIns_.insert_or_assign(attempt, SignIn{profile.id, app_.clock()()});
    // Each command from this maker carries the same attempt, so one copied after a terminal
    // failure still reports under the entry stored above.
    auto make = [id = profile.id, attempt = std::move(attempt), home = commandHome()](const std::string& executable) {
        return LaunchCommand::loginTerminal(executable, id, attempt, home);
    };
    // The check is left empty: a sign-in has no folder whose rules could refuse it.
    return open("Login command copied. Paste it in a terminal.", false, {}, std::move(make)).then([](bool) {});
}

std::vector<ProfileID> Launching::finishedSignIns() {
    // Spares reading the document when no result could matter.
    if (signIns_.empty()) return {};
    LoginAttempts::Entries recorded;
    try {
        recorded = LoginAttempts(app_.paths()).document.read();
    } catch (const std::exception&) {
        // Read again at the next change of the home.
        return {};
    }
    const Time now = app_.clock()();
    std::vector<ProfileID> done;
    for (auto it = signIns_.begin(); it != signIns_.end();) {
        // Age is tested before the result is looked up: an entry exactly maxAge old is dropped,
        // and a success first looked for that late isn't reported. erase() gives the next entry,
        // so only entries that stay step the iterator themselves.
        if (now - it->second.opened >= LoginAttempts::maxAge) {
            it = signIns_.erase(it);
            continue;
        }
        const auto found = recorded.find(it->first);
        // An attempt with no result yet, or with one other than ok, stays for a later call.
        if (found == recorded.end() || found->second.result != LoginAttempts::Result::ok) {
            ++it;
            continue;
        }
        // Two attempts for one account can both have succeeded: the account is listed once, and
        // both entries are removed so that neither is reported again.
        if (std::find(done.begin(), done.end(), it->second.id) == done.end()) done.push_back(it->second.id);
        it = signIns_.erase(it);
    }
    return done;
}

void Launching::copy(const std::string& text, const std::string& toast) {
    writePasteboard(text);
    show(toast);
}

void Launching::show(std::string text, std::optional<std::string> failure) {
    toast_.show(std::move(text), std::move(failure));
}

void Launching::copyFirstRunCommand() {
    const auto home = commandHome();
    // The default home gives none here and needs no check, as the command then doesn't name it.
    if (home && Shell::isUnsafe(*home)) {
        show(std::string(unsafeHomeToast));
        return;
    }
    copy(FirstRun::addCommand(commandLine_.cliCommand(), home), std::string(firstRunCopied));
}

}  // namespace zumbrel
