/*
 * Resolves a profile's tool into an executable and environment with prepare, which spec then
 * copies into a process description, so one prepared command can serve several argument lists.
 */
#include "core/providers/ToolCommand.hpp"

#include "core/process/EnvPolicy.hpp"

namespace zumbrel {

ToolCommand ToolCommand::prepare(const Profile& profile, const AdapterContext& context, std::stop_token stop) {
    ToolCommand command;
    try {
        command.executable = context.locator->executable(profile.provider, stop);
    } catch (const CLILocatorError& error) {
        if (context.toolNotFound) context.toolNotFound(error);
        throw;
    }
    const EnvironmentChanges changes = EnvPolicy::changes(profile, context.realHome);
    // The executable has to be located first, because toolFirst puts its folder on PATH after the
    // profile's changes are in.
    command.environment =
        EnvPolicy::toolFirst(EnvPolicy::apply(changes, context.baseEnvironment), command.executable);
    return command;
}

ProcessSpec ToolCommand::spec(std::vector<std::string> arguments, const AdapterContext& context) const {
    ProcessSpec spec;
    spec.executable = executable;
    spec.arguments = std::move(arguments);
    spec.environment = environment;
    spec.currentDirectory = context.workingDirectory;
    spec.timeout = context.timeout;
    return spec;
}

}  // namespace zumbrel
