// The `zumbrel` command-line helper: reads who runs it and where the home folder is, registers
// every command and runs the one asked for.
//
// Exit status: 0 on success and for --help; 1 when a command fails (the core's sentence on
// standard error); 2 for a usage error (CLI11's message); 128 plus the signal's number when
// SIGINT, SIGQUIT, SIGTERM or SIGHUP cut a sign-in short (after it has been cleaned up).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "AddRemoveCommands.hpp"
#include "CommandError.hpp"
#include "CommandExit.hpp"
#include "HelperContext.hpp"
#include "LinkCommand.hpp"
#include "ProfileCommand.hpp"
#include "ProjectCommand.hpp"
#include "StatusLineCommand.hpp"
#include "ToolLaunchCommand.hpp"
#include "core/platform/CurrentUser.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/ProcessEnvironment.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/TerminalText.hpp"

namespace {

// The helper's own file, links resolved: what the command-line link must point at and what the
// status-line command names.
std::filesystem::path executablePath(const char* argument0) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return path;
    path = std::filesystem::absolute(argument0 != nullptr ? argument0 : "zumbrel", error);
    return error ? std::filesystem::path("zumbrel") : path;
}

// The core's sentences may run over several lines; each line is cleaned on its own so the breaks
// stay while anything else that could drive the terminal does not.
void printError(std::string_view text) {
    while (true) {
        const auto end = text.find('\n');
        std::cerr << zumbrel::TerminalText::clean(text.substr(0, end)) << '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zumbrel;
    ProcessSignals::ignoreBrokenPipe();

    try {
        const auto user = currentUser();
        auto environment = processEnvironment();
        auto paths = ZumbrelPaths::resolve(environment, user);
        helper::HelperContext context{user,           std::move(paths), std::move(environment), std::cout,
                                      std::cerr,      executablePath(argc > 0 ? argv[0] : nullptr),
                                      isatty(STDIN_FILENO) == 1};

        CLI::App app{"Runs AI coding command lines on the best of your Zumbrel accounts.", "zumbrel"};
        app.require_subcommand(1);
        app.fallthrough(false);

        helper::addToolCommands(app, context);
        helper::addStatusLineCommand(app, context);
        helper::addAddRemoveCommands(app, context);
        helper::addProjectCommand(app, context);
        helper::addLinkCommand(app, context);
        helper::addProfileCommands(app, context);

        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            const int status = app.exit(error, std::cout, std::cerr);
            return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
        }
        std::cout.flush();
        return 0;
    } catch (const helper::CommandExit& exit) {
        std::cout.flush();
        return exit.status;
    } catch (const helper::CommandError& error) {
        std::cout.flush();
        printError(error.what());
        return error.status();
    } catch (const std::exception& error) {
        std::cout.flush();
        printError(error.what());
        return 1;
    }
}
