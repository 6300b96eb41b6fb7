#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "HelperContext.hpp"
#include "core/projects/ProjectRegistry.hpp"

namespace zumbrel::helper {

// `zumbrel add [path]` registers a folder (the current one by default) as a project;
// `zumbrel rm [path]` removes the project of a folder.
void addAddRemoveCommands(CLI::App& app, HelperContext& context);

// Registers the folder and says whether it was added or already a project.
ProjectRegistry::Added runAdd(HelperContext& context, const std::string& path);
// Removes the folder's project (ProjectError notRegistered when there is none) and says so.
void runRemove(HelperContext& context, const std::string& path);

}  // namespace zumbrel::helper
