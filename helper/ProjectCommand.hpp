#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "HelperContext.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/projects/ProjectRegistry.hpp"

namespace zumbrel::helper {

// `zumbrel project <cli> only <id>… | all | off [--path <path>]`: which of a tool's accounts the
// project containing the folder (default: the current one) allows.
void addProjectCommand(CLI::App& app, HelperContext& context);

// What the words after `project` ask for.
struct ProjectRuleRequest {
    Provider provider = Provider::claude;
    Rule rule = Rule::all();
};

// Reads "<cli> only <id>…", "<cli> all" or "<cli> off"; CLI::ValidationError (a usage error) for
// anything else.
ProjectRuleRequest parseProjectRule(const std::vector<std::string>& words);

// Sets the rule in the innermost project containing `path` and says what it is now.
ProjectRegistry::RuleChange runProjectRule(HelperContext& context, const ProjectRuleRequest& request,
                                           const std::string& path);

}  // namespace zumbrel::helper
