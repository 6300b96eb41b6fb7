#include "ToolLaunchCommand.hpp"

#include <memory>
#include <string>

#include "ToolLauncher.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel::helper {

void addToolCommands(CLI::App& app, HelperContext& context) {
    for (const Provider provider : provider::allCases) {
        const std::string name(provider::cliName(provider));
        const std::string tool(provider::displayName(provider));
        auto options = std::make_shared<ToolLauncher::Options>();
        options->provider = provider;
        CLI::App* command = app.add_subcommand(
            name, "Run " + tool + " on the best account for this folder (arguments after -- go to " + name + ")");
        command->add_option("--profile", options->profile, "Use this profile instead of choosing one")
            ->type_name("<id>");
        command->add_flag("--force", options->force, "Launch even where the folder's projects don't allow it");
        command->add_flag("--continue", options->continueConversation,
                          "Continue this folder's latest conversation on another account");
        command->add_option("arguments", options->arguments, "Arguments for " + name + ", after --")
            ->type_name("<tool arguments>");
        // A refusal goes to main, which prints its sentence line by line (the resolver's end with
        // the commands to run, one per line).
        command->callback([options, &context] {
            ToolLauncher(context, ToolLauncher::Dependencies::live()).launch(*options);
        });
    }
}

}  // namespace zumbrel::helper
