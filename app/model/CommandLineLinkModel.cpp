// The command-line link's state, and the name a new terminal knows the helper by.

#include "app/model/CommandLineLinkModel.hpp"

#include <exception>
#include <utility>

#include "app/model/Observed.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/uninstall/CLIPathLog.hpp"
#include "core/uninstall/ShellProfiles.hpp"

namespace zumbrel {

namespace {

// The fingerprint of the user's shell start-up files, read off the GUI thread.
Job<std::string> shellFingerprint(const std::filesystem::path& home) {
    return runJob([home] { return ShellProfiles::fingerprint(home); });
}

}  // namespace

CommandLineLinkModel::CommandLineLinkModel(ZumbrelPaths paths, std::string bundledCLIPath, QObject* parent)
    : QObject(parent), paths_(std::move(paths)), bundledCLIPath_(std::move(bundledCLIPath)),
      cliCommand_(bundledCLIPath_) {}

CommandLineLinkModel::~CommandLineLinkModel() {
    // The login shell still asked is of no use any more.
    cliProbe_.source.request_stop();
}

void CommandLineLinkModel::setCliCommand(std::string value) {
    assignObserved(cliCommand_, std::move(value), [this] { emit cliCommandChanged(); });
}

std::filesystem::path CommandLineLinkModel::cliLinkLocation() const {
    return CLILink::defaultLink(paths_.user().home);
}

CLILink CommandLineLinkModel::cliLink() const {
    return CLILink(cliLinkLocation(), std::filesystem::path(bundledCLIPath_));
}

bool CommandLineLinkModel::cliNeedsPath() const {
    return cliStatus_.kind == CLILink::Status::Kind::linked && cliResolved_ && cliCommand_ != "zumbrel";
}

bool CommandLineLinkModel::cliWorks() const {
    return cliStatus_.kind == CLILink::Status::Kind::linked && cliResolved_ && cliCommand_ == "zumbrel";
}

const CommandLineLinkModel::ResolveCLICommand& CommandLineLinkModel::resolveCLICommand() {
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

void CommandLineLinkModel::setCliStatus(CLILink::Status value) {
    assignObserved(cliStatus_, std::move(value), [this] { emit cliStatusChanged(); });
}

void CommandLineLinkModel::setCliResolved(bool value) {
    assignObserved(cliResolved_, value, [this] { emit cliResolvedChanged(); });
}

void CommandLineLinkModel::refreshCLICommand() {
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
    onGuiThread(this, shellFingerprint(paths_.user().home), [this, check, answer](const std::string& shells) {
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

void CommandLineLinkModel::refreshCLICommandIfStale() {
    if (cliLink().status() != cliStatus_) {
        refreshCLICommand();
        return;
    }
    onGuiThread(this, shellFingerprint(paths_.user().home), [this, kept = cliShells_](const std::string& shells) {
        if (!kept || *kept != shells) refreshCLICommand();
    });
}

CommandLineLinkModel::CLIInstall CommandLineLinkModel::installCLI(bool replacing) {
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

std::optional<std::string> CommandLineLinkModel::removeCLI() {
    std::optional<std::string> failure;
    try {
        cliLink().remove();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    refreshCLICommand();
    return failure;
}

}  // namespace zumbrel
