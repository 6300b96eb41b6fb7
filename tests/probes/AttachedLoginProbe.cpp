// Runs one terminal-mode login the way the command-line helper does, for the login flow's tests
// that need a real terminal (the test starts this program on a pseudo-terminal, its own or one
// that util-linux `script` makes).
//
//   attached-login-probe <zumbrel home> <real home> <fake claude> <lock folder> <profile id> <outcome file>
//
// The tool's environment starts from PATH and FAKE_STATE of this process; tool commands run in
// $CWD. Writes the outcome and whether SIGINT has its disposition back to the outcome file, and
// exits 0 when it got that far.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ZumbrelPaths.hpp"

using namespace zumbrel;

namespace {

std::string describe(const LoginFlow::Outcome& outcome) {
    if (const auto* failed = std::get_if<LoginFlow::Outcome::Failed>(&outcome.value)) return "failed: " + failed->message;
    if (const auto* failed = std::get_if<LoginFlow::Outcome::VerificationFailed>(&outcome.value))
        return "verificationFailed: " + failed->message;
    if (std::holds_alternative<LoginFlow::Outcome::Cancelled>(outcome.value)) return "cancelled";
    return "loggedIn";
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    ProcessSignals::ignoreBrokenPipe();
    const RealUser user{argv[2], "/bin/sh", "tester"};
    const ZumbrelPaths paths(argv[1], user);
    OperationLock::useBaseFolder(std::filesystem::path(argv[4]));
    const auto profile = ConfigStore(paths).load().profile(ProfileID(argv[5]));
    if (!profile) return 3;

    auto runner = std::make_shared<LiveProcessRunner>();
    auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, std::filesystem::path>{{Provider::claude, argv[3]}},
                                                "/nonexistent/shell", user.home, user.name);
    AdapterContext context(runner, locator, {{"PATH", variable("PATH")}, {"FAKE_STATE", variable("FAKE_STATE")}},
                           user.home, nullptr, std::chrono::seconds(30), variable("CWD"));
    const LoginFlow flow(context, ProfileManager(paths, std::make_shared<LiveProcessInspector>()),
                         LoginFlow::attachedProcess);
    const LoginFlow::Outcome outcome = flow.login(*profile, LoginFlow::Mode::terminal(), false);

    struct sigaction interrupt {};
    ::sigaction(SIGINT, nullptr, &interrupt);
    std::ofstream out(argv[6]);
    out << describe(outcome) << "\n" << (interrupt.sa_handler == SIG_DFL ? "SIGINT restored" : "SIGINT not restored")
        << "\n";
    return out.good() ? 0 : 4;
}
