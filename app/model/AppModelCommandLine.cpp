// The command-line link's state: whether ~/.local/bin/zumbrel points at this app's helper, and
// the name every shown or copied command starts with ("zumbrel" when a new terminal finds the
// helper under it, else the helper's full path).

#include <exception>
#include <utility>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"
#include "core/model/Profile.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/support/Shell.hpp"
#include "core/uninstall/CLIPathLog.hpp"
#include "core/uninstall/ShellProfiles.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view firstRunCopied = "Copied. Paste it in a terminal.";

// The fingerprint of the user's shell start-up files, read off the GUI thread.
Job<std::string> shellFingerprint(const std::filesystem::path& home) {
    return runJob([home] { return ShellProfiles::fingerprint(home); });
}

}  // namespace

std::filesystem::path AppModel::cliLinkLocation() const {
    return CLILink::defaultLink(realUser().home);
}

CLILink AppModel::cliLink() const {
    return CLILink(cliLinkLocation(), std::filesystem::path(bundledCLIPath_));
}

bool AppModel::cliNeedsPath() const {
    return cliStatus_.kind == CLILink::Status::Kind::linked && cliResolved_ && cliCommand_ != "zumbrel";
}

bool AppModel::cliWorks() const {
    return cliStatus_.kind == CLILink::Status::Kind::linked && cliResolved_ && cliCommand_ == "zumbrel";
}

const AppModel::ResolveCLICommand& AppModel::resolveCLICommand() {
    if (!resolveCLICommand_) {
        // Copies of the paths and the user: the closure runs on a job thread and may outlive us.
        resolveCLICommand_ = [paths = paths_](const CLILink& link, std::stop_token stop) {
            const RealUser& user = paths.user();
            LiveProcessRunner runner;
            return link.commandName(runner, user, CLIPathLog(paths, user.home).observation(), std::move(stop));
        };
    }
    return resolveCLICommand_;
}

void AppModel::setCliStatus(CLILink::Status value) {
    assignObserved(cliStatus_, std::move(value), [this] { emit cliStatusChanged(); });
}

void AppModel::setCliResolved(bool value) {
    assignObserved(cliResolved_, value, [this] { emit cliResolvedChanged(); });
}

void AppModel::refreshCLICommand() {
    const CLILink link = cliLink();
    const ResolveCLICommand resolve = resolveCLICommand();
    const std::int64_t check = ++cliCheck_;

    const CLILink::Status status = link.status();
    // Another link (or another target) than before: the old answer no longer applies, and the
    // full path always works.
    if (status != cliStatus_) setCliCommand(bundledCLIPath_);
    setCliStatus(status);
    setCliResolved(false);

    // The older refresh's login shell is of no use any more.
    cliProbe_.source.request_stop();
    cliProbe_.source = std::stop_source();
    QFuture<std::string> answer =
        runJob([resolve, link, stop = cliProbe_.source.get_token()] { return resolve(link, stop); });

    // The fingerprint comes first, so that a reset for changed start-up files always lands before
    // the new answer.
    onGuiThread(this, shellFingerprint(realUser().home), [this, check, answer](const std::string& shells) {
        if (check != cliCheck_) return;
        if (cliShells_ && *cliShells_ != shells) setCliCommand(bundledCLIPath_);
        cliShells_ = shells;
        onGuiThread(this, answer, [this, check](const std::string& text) {
            if (check != cliCheck_) return;
            setCliCommand(text);
            setCliResolved(true);
        });
    });
}

void AppModel::refreshCLICommandIfStale() {
    if (cliLink().status() != cliStatus_) {
        refreshCLICommand();
        return;
    }
    onGuiThread(this, shellFingerprint(realUser().home), [this, kept = cliShells_](const std::string& shells) {
        if (!kept || *kept != shells) refreshCLICommand();
    });
}

AppModel::CLIInstall AppModel::installCLI(bool replacing) {
    CLIInstall outcome;
    const CLILink link = cliLink();
    try {
        outcome.note = link.install(replacing).note(link.link);
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    refreshCLICommand();
    return outcome;
}

std::optional<std::string> AppModel::removeCLI() {
    std::optional<std::string> failure;
    try {
        cliLink().remove();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    refreshCLICommand();
    return failure;
}

void AppModel::copyFirstRunCommand() {
    const auto home = commandHome();
    if (home && Shell::isUnsafe(*home)) {
        show(std::string(unsafeHomeToast));
        return;
    }
    copy(FirstRun::addCommand(cliCommand_, home), std::string(firstRunCopied));
}

}  // namespace zumbrel
