#pragma once

#include <CLI/CLI.hpp>

#include "HelperContext.hpp"

namespace zumbrel::helper {

// `zumbrel link [--force]`: puts this helper on the PATH through ~/.local/bin/zumbrel. Works only
// for the helper inside Zumbrel.app; `--force` replaces something of someone else's there, which
// is kept beside the link.
void addLinkCommand(CLI::App& app, HelperContext& context);

void runLink(HelperContext& context, bool force);

}  // namespace zumbrel::helper
