#include "ToolLaunchCommand.hpp"

#include <exception>
#include <memory>
#include <ostream>
#include <string_view>
#include <string>
#include <vector>

#include "CommandExit.hpp"
#include "ToolLauncher.hpp"
#include "model/Provider.hpp"
#include "support/TerminalText.hpp"

namespace zumbrel::helper {

namespace {

// A refusal's sentence on standard error with its line breaks kept (the resolver's sentences end
// with the commands to run, one per line); each line is cleaned of control characters.
void printError(std::ostream& err, std::string_view sentence) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = sentence.find('\n', start);
        err << TerminalText::clean(sentence.substr(start, end == std::string_view::npos ? end : end - start)) << '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    err.flush();
}

}  // namespace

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
        command->callback([options, &context] {
            try {
                ToolLauncher(context, ToolLauncher::Dependencies::live()).launch(*options);
            } catch (const std::exception& error) {
                printError(context.err, error.what());
                throw CommandExit{1};
            }
        });
    }
}

}  // namespace zumbrel::helper
