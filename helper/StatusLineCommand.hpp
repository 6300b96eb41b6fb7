#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "HelperContext.hpp"
#include "core/model/ProfileID.hpp"
#include "core/process/ProcessRunner.hpp"

namespace zumbrel::helper {

// `zumbrel statusline --profile <id>`: the status-line command a Claude session on a Zumbrel
// account runs. Claude passes the session's JSON on standard input; the command prints the user's
// own status-line rows (their command from the profile's settings.json, given the same input) and,
// near a usage limit, the row naming the account with the hint to continue elsewhere.
void addStatusLineCommand(CLI::App& app, HelperContext& context);

// The whole command over `input` (the bytes Claude passed). Never fails on the home folder's
// account: a status line that cannot read the configuration still shows what it can (the tip with
// the default settings, no user rows); only an invalid profile id is an error.
void runStatusLine(HelperContext& context, const ProfileID& profile, std::string_view input, ProcessRunner& runner);

// The terminal's width for the status line: $COLUMNS when it is a positive number, else the
// controlling terminal's width; none when neither is known.
std::optional<int> statusLineColumns(const std::map<std::string, std::string>& environment);

}  // namespace zumbrel::helper
