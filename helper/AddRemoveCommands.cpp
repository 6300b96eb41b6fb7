/*
 * Puts two subcommands on the parser whose callbacks open a project registry over the context's
 * paths, change it and then report to the context's output. The report comes after the registry
 * call, so a call that throws prints no success message.
 */
#include "AddRemoveCommands.hpp"

#include <memory>

#include "core/store/PathMatcher.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel::helper {

ProjectRegistry::Added runAdd(HelperContext& context, const std::string& path) {
    context.paths.prepare();
    const auto added = ProjectRegistry(context.paths, systemNow).add(path);
    // Cleaned for display only; the result handed back keeps the registry's own path.
    const auto shown = TerminalText::clean(added.path);
    if (added.added) {
        context.out << "Added " << shown << " as a project.\n";
    } else {
        context.out << shown << " is already a project.\n";
    }
    return added;
}

void runRemove(HelperContext& context, const std::string& path) {
    ProjectRegistry(context.paths, systemNow).remove(path, std::nullopt);
    context.out << "Removed the project " << TerminalText::clean(PathMatcher::normalize(path, context.user)) << ".\n";
}

void addAddRemoveCommands(CLI::App& app, HelperContext& context) {
    // The parser fills this string after this function has returned, so the callback's copy of the
    // pointer keeps it alive. `context` is captured by reference and must outlive `app`.
    auto addPath = std::make_shared<std::string>(".");
    auto* add = app.add_subcommand("add", "Register a folder (default: the current one) as a project");
    add->add_option("path", *addPath, "The project's folder");
    add->callback([&context, addPath] { runAdd(context, *addPath); });

    auto removePath = std::make_shared<std::string>(".");
    auto* remove = app.add_subcommand("rm", "Remove the project of a folder (default: the current one)");
    remove->add_option("path", *removePath, "The project's folder");
    remove->callback([&context, removePath] { runRemove(context, *removePath); });
}

}  // namespace zumbrel::helper
