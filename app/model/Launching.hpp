#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "core/launch/Launcher.hpp"
#include "core/launch/LauncherKind.hpp"
#include "core/launch/TerminalCommand.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

class AppModel;
class CommandLineLinkModel;
class Toast;

// Launching: everything between a click on Launch (or a copy) and a session in the user's
// terminal or a command on the pasteboard; `toast` says how it went. Reads the app model's
// configuration and snapshots, and the command line's name for the helper. Lives on the GUI
// thread.
class Launching final : public QObject {
    Q_OBJECT

public:
    // A reason nothing may be launched (one sentence); none lets the launch go ahead.
    using Authorize = std::function<std::optional<std::string>()>;
    // The terminal command that runs the command-line helper named by `executable`: the name users
    // type for what is copied, the bundle's helper for what a terminal runs.
    using MakeCommand = std::function<TerminalCommand(const std::string& executable)>;

    // Said instead of copying or opening a command that would have to name an unsafe home folder.
    static constexpr std::string_view unsafeHomeToast =
        "Zumbrel's home folder name can't be pasted into a terminal safely, so nothing was opened or copied.";

    // The desktop's side of launching; `main` wires the live ones, tests fakes. Each left empty
    // has a default that does no harm without a desktop (the launchers are the live ones).
    struct Ports {
        std::function<void(const std::string& text)> writePasteboard;
        // Asks the user for a launch folder for `profile`, starting in `start`. The future always
        // ends with one result: the folder, or none when the user cancelled.
        std::function<QFuture<std::optional<QString>>(const ProfileID& profile, const QString& start)> pickFolder;
        std::function<std::shared_ptr<Launcher>(LauncherKind kind)> makeLauncher;
        std::function<bool()> herdrInstalled;
    };

    Launching(const AppModel& app, CommandLineLinkModel& commandLine, Toast& toast, Ports ports = {},
              QObject* parent = nullptr);
    ~Launching() override;

    // Observed. A terminal launch is under way: set before the launcher is asked, cleared when it
    // has answered.
    bool opening() const { return opening_; }
    // The folder last chosen in Launch in Folder…; the next panel starts there.
    const std::optional<QString>& lastPickedFolder() const { return lastPickedFolder_; }

    // The home folder commands must name (as a ZUMBREL_HOME prefix); none for the default home.
    std::optional<std::string> commandHome() const;
    // Whether `provider` (with `profile`, or the account the helper would choose) may be used in
    // `folder`: the first line of the resolver's sentence when not, none when it may, or when the
    // resolver found no allowed account at all (the helper then decides). Reads the files without
    // their locks.
    std::optional<std::string> refusal(Provider provider, const std::optional<ProfileID>& profile,
                                       const std::string& folder, const std::optional<std::string>& origin) const;
    // Copies the launch command of `profile`, in `folder` when given (after the refusal check).
    void copyLaunchCommand(const Profile& profile, const std::optional<std::string>& folder);
    // The one road to a terminal: the refusal check, the unsafe-home check, the copy (preference
    // "copy" or `copyOnly`), the busy check, the missing-folder check, then the launcher, as a job.
    // A failed launcher copies the command instead, unless the check now refuses. Gives true when
    // a terminal opened the command; toasts every outcome except a launch dropped while busy.
    QFuture<bool> open(std::string copied, bool copyOnly, Authorize authorize, MakeCommand make);
    // A session on `profile`, in `folder` when given (checked against the project rules).
    QFuture<bool> launch(const Profile& profile, std::optional<std::string> folder);
    // A project's tool line: the helper chooses the account in the project's folder itself.
    QFuture<void> launch(const ProjectsViewModel::Row& row, const ProjectsViewModel::ToolLine& line);
    // Asks for a folder (the popover steps aside meanwhile), then launches there; when that didn't
    // open a terminal, the popover comes back to show why.
    QFuture<void> launchInFolder(const Profile& profile);
    // The profile's sign-in in a terminal. Its command carries a new attempt, under which the
    // helper records how the sign-in ended (see finishedSignIns).
    QFuture<void> logIn(const Profile& profile);
    // The accounts whose sign-in from logIn went through since the last call, each once, as the
    // helper recorded under the commands' attempts. A sign-in is awaited for as long as the helper
    // keeps results, also after a failure (its command may be run again). Reads the
    // login-attempts document without its lock, and nothing while no sign-in is awaited.
    std::vector<ProfileID> finishedSignIns();
    // Puts `text` on the pasteboard and says so with `toast`.
    void copy(const std::string& text, const std::string& toast);
    // Copies the command that adds a first account, naming the helper as a terminal knows it.
    void copyFirstRunCommand();

    // Puts `text` on the pasteboard, saying nothing.
    void writePasteboard(const std::string& text) const { ports_.writePasteboard(text); }
    // A launcher of `kind` for one launch.
    std::shared_ptr<Launcher> makeLauncher(LauncherKind kind) const { return ports_.makeLauncher(kind); }
    // Whether herdr is there to open sessions in.
    bool herdrInstalled() const { return ports_.herdrInstalled(); }

signals:
    void openingChanged();

private:
    void setOpening(bool value);
    void show(std::string text, std::optional<std::string> failure = std::nullopt);

    const AppModel& app_;
    CommandLineLinkModel& commandLine_;
    Toast& toast_;
    Ports ports_;
    bool opening_ = false;
    std::optional<QString> lastPickedFolder_;
    // The sign-ins opened by logIn whose end is awaited, by attempt: the account and when.
    struct SignIn {
        ProfileID id;
        Time opened;
    };
    std::map<std::string, SignIn> signIns_;
    // Last: its jobs have ended before the rest of it goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
