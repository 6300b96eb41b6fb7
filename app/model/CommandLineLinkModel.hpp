#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app/model/Jobs.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/uninstall/CLILink.hpp"

namespace zumbrel {

// The command line: whether ~/.local/bin/zumbrel points at this app's helper, and the name every
// shown or copied command starts with ("zumbrel" when a new terminal finds the helper under it,
// else the helper's full path). Lives on the GUI thread.
class CommandLineLinkModel final : public QObject {
    Q_OBJECT

public:
    // Which command text works for `link` in a new terminal of the real user: "zumbrel" or the
    // helper's full path. Runs on a job thread; `stop` asks it to give up early (a newer refresh
    // started).
    using ResolveCLICommand = std::function<std::string(const CLILink& link, std::stop_token stop)>;
    // What installing the link gave: the failure's sentence, or where a replaced item was kept.
    struct CLIInstall {
        std::optional<std::string> error;
        std::optional<std::string> note;
        bool operator==(const CLIInstall&) const = default;
    };

    // The link of `paths`' real user to the helper at `bundledCLIPath`.
    CommandLineLinkModel(ZumbrelPaths paths, std::string bundledCLIPath, QObject* parent = nullptr);
    ~CommandLineLinkModel() override;

    // Observed. What every shown or copied command starts with: the helper as a new terminal
    // finds it. Until the link state says otherwise, the bundle's helper.
    const std::string& cliCommand() const { return cliCommand_; }
    void setCliCommand(std::string value);
    // The helper inside the bundle, which commands opened in a terminal run.
    const std::string& bundledCLIPath() const { return bundledCLIPath_; }

    // The real user whose link it is.
    const RealUser& user() const { return paths_.user(); }
    // Where the link lives: the real home's .local/bin/zumbrel.
    std::filesystem::path cliLinkLocation() const;
    // The link between the two: `cliLinkLocation` to `bundledCLIPath`.
    CLILink cliLink() const;
    // Observed. The link's state at the last refresh.
    const CLILink::Status& cliStatus() const { return cliStatus_; }
    // Observed. A login shell has answered since the last refresh started.
    bool cliResolved() const { return cliResolved_; }
    // The link is in place, but a new terminal would not find it: its folder is not on PATH.
    bool cliNeedsPath() const;
    // The link is in place and a new terminal runs it as "zumbrel".
    bool cliWorks() const;
    // Built on first read: the link's own answer, with a live runner, the real user and what the
    // helper last recorded about its PATH. Tests set their own.
    const ResolveCLICommand& resolveCLICommand();
    void setResolveCLICommand(ResolveCLICommand resolve) { resolveCLICommand_ = std::move(resolve); }

    // Reads the link's state now and asks, off the GUI thread, for the shell fingerprint and the
    // working name; only the newest refresh writes what comes back.
    void refreshCLICommand();
    // The cheap check at each opening of the popover or the status menu: refreshes only when the
    // link changed or the shell start-up files did (those are read off the GUI thread).
    void refreshCLICommandIfStale();
    // Makes the link (replacing someone else's file when `replacing`), then refreshes either way.
    // Shows nothing: the caller shows the error or the note.
    CLIInstall installCLI(bool replacing);
    // Removes the link, then refreshes either way; gives the failure's sentence.
    std::optional<std::string> removeCLI();

signals:
    void cliCommandChanged();
    void cliStatusChanged();
    void cliResolvedChanged();

private:
    void setCliStatus(CLILink::Status value);
    void setCliResolved(bool value);
    // Requests stop of the login-shell probe it holds when it is replaced or the model goes.
    struct CLIProbeStop {
        std::stop_source source;
        ~CLIProbeStop() { source.request_stop(); }
    };

    ZumbrelPaths paths_;
    std::string bundledCLIPath_;
    std::string cliCommand_;
    CLILink::Status cliStatus_;
    bool cliResolved_ = false;
    std::int64_t cliCheck_ = 0;
    std::optional<std::string> cliShells_;
    ResolveCLICommand resolveCLICommand_;
    CLIProbeStop cliProbe_;
    // Last: its jobs have ended before the rest of it goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
