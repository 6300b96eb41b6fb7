#pragma once

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/ProcessError.hpp"
#include "core/process/ProcessSpec.hpp"
#include "core/providers/AdapterContext.hpp"

namespace zumbrel {

// The executable and environment of one tool command for one profile. The adapters and the login
// flow build every tool command through `prepare`, so a tool always runs the same way: found by the
// context's locator, with the profile's environment changes applied to the context's base
// environment and the tool's own folder first on PATH.
struct ToolCommand {
    std::filesystem::path executable;
    std::map<std::string, std::string> environment;

    // Finds the profile's tool (context.locator->executable), applies EnvPolicy::changes of the
    // profile with context.realHome to context.baseEnvironment, then EnvPolicy::toolFirst with the
    // executable. Throws CLILocatorError when the tool cannot be found, after telling
    // context.toolNotFound.
    static ToolCommand prepare(const Profile& profile, const AdapterContext& context, std::stop_token stop = {});

    // The spec an adapter runs: this command with the arguments, in the context's working folder,
    // limited by the context's time-out, no input.
    ProcessSpec spec(std::vector<std::string> arguments, const AdapterContext& context) const;

    // Prepares the command and calls `start` with it (a function of `const ToolCommand&` that spawns
    // the tool, with `run` or `session`, and returns what it gives). When the spawn fails because the
    // found executable no longer runs (CLILocator::shouldForget), the locator forgets the tool and
    // the command is prepared once more; if that finds another executable, `start` is called once
    // more with it. Otherwise, and on any second failure, the ProcessError is thrown. Throws
    // CLILocatorError when the tool cannot be found, also when it is gone after such a failure.
    template <class Start>
    static std::invoke_result_t<Start&, const ToolCommand&> startWithRetry(const Profile& profile,
                                                                           const AdapterContext& context,
                                                                           std::stop_token stop, Start&& start) {
        ToolCommand command = prepare(profile, context, stop);
        try {
            return start(std::as_const(command));
        } catch (const ProcessError& error) {
            if (!CLILocator::shouldForget(error)) throw;
            context.locator->forget(profile.provider);
            ToolCommand again = prepare(profile, context, stop);
            if (again.executable == command.executable) throw;
            return start(std::as_const(again));
        }
    }
};

}  // namespace zumbrel
