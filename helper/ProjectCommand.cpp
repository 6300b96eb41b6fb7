#include "ProjectCommand.hpp"

#include <memory>
#include <set>

#include "core/projects/ProjectRef.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel::helper {

namespace {

constexpr std::string_view usage = "Use: zumbrel project <claude|codex|agy> only <id>… | all | off --path <path>";

std::string ruleText(const Rule& rule, Provider provider) {
    const std::string tool(provider::displayName(provider));
    switch (rule.kind()) {
        case Rule::Kind::all:
            return tool + " may use any of its accounts";
        case Rule::Kind::off:
            return tool + " is off";
        case Rule::Kind::only: {
            std::string text = tool + " may use only ";
            bool first = true;
            for (const auto& id : *rule.profiles()) {
                if (!first) text += ", ";
                text += TerminalText::clean(id.rawValue);
                first = false;
            }
            return text;
        }
    }
    return tool;
}

}  // namespace

ProjectRuleRequest parseProjectRule(const std::vector<std::string>& words) {
    if (words.size() < 2) throw CLI::ValidationError(std::string(usage));
    const auto provider = provider::fromCliName(words[0]);
    if (!provider) {
        throw CLI::ValidationError("Unknown tool '" + TerminalText::clean(words[0]) + "'. " + std::string(usage));
    }
    const std::string& kind = words[1];
    if (kind == "all" || kind == "off") {
        if (words.size() != 2) throw CLI::ValidationError("'" + kind + "' takes no accounts. " + std::string(usage));
        return {*provider, kind == "all" ? Rule::all() : Rule::off()};
    }
    if (kind == "only") {
        if (words.size() == 2) throw CLI::ValidationError("'only' needs at least one account id. " + std::string(usage));
        std::set<ProfileID> ids;
        for (auto word = words.begin() + 2; word != words.end(); ++word) ids.insert(ProfileID(*word));
        return {*provider, Rule::only(std::move(ids))};
    }
    throw CLI::ValidationError("Unknown choice '" + TerminalText::clean(kind) + "'. " + std::string(usage));
}

ProjectRegistry::RuleChange runProjectRule(HelperContext& context, const ProjectRuleRequest& request,
                                           const std::string& path) {
    const auto change = ProjectRegistry(context.paths, systemNow).setRule(request.rule, request.provider, path);
    const ProjectRef project(change.project);
    context.out << project.shownName() << " (" << TerminalText::clean(project.path)
                << "): " << ruleText(change.project.ruleFor(request.provider), request.provider) << ".\n";
    if (change.clearedPin) {
        context.out << TerminalText::clean(change.clearedPin->rawValue)
                    << " is no longer pinned there: the new rule leaves it out.\n";
    }
    return change;
}

void addProjectCommand(CLI::App& app, HelperContext& context) {
    auto words = std::make_shared<std::vector<std::string>>();
    auto path = std::make_shared<std::string>(".");
    auto* command = app.add_subcommand("project", "Choose which accounts a tool may use in a project");
    command->add_option("words", *words, "<claude|codex|agy> only <id>… | all | off")->required();
    command->add_option("--path", *path, "A folder in the project (default: the current one)");
    command->footer(std::string(usage));
    command->callback([&context, words, path] { runProjectRule(context, parseProjectRule(*words), *path); });
}

}  // namespace zumbrel::helper
