#pragma once

#include <CLI/CLI.hpp>

#include "HelperContext.hpp"

namespace zumbrel::helper {

// `zumbrel claude`, `zumbrel codex` and `zumbrel agy`: run the tool on the account chosen for the
// current folder (ToolLauncher), with `--profile <id>`, `--force`, `--continue` and the tool's own
// arguments after "--".
void addToolCommands(CLI::App& app, HelperContext& context);

}  // namespace zumbrel::helper
