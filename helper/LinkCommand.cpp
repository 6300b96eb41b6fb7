/*
 * Compares the link under the user's home with the running executable and installs it only when it
 * isn't already in place, then reports the result.
 */
#include "LinkCommand.hpp"

#include <memory>

#include "core/support/TerminalText.hpp"
#include "core/uninstall/CLILink.hpp"

namespace zumbrel::helper {

void runLink(HelperContext& context, bool force) {
    const CLILink link(CLILink::defaultLink(context.user.home), context.executable);
    const auto shownLink = TerminalText::clean(link.link.string());
    // Returns before `install`, so `--force` changes nothing when the link is already right.
    if (link.status().kind == CLILink::Status::Kind::linked) {
        context.out << shownLink << " already points at this zumbrel.\n";
        return;
    }
    const auto installed = link.install(force);
    context.out << "Linked " << shownLink << " → " << TerminalText::clean(link.bundled.string()) << ".\n";
    // The note is optional: an install with nothing more to tell prints just the line above.
    if (const auto note = installed.note(link.link)) context.out << TerminalText::clean(*note) << '\n';
}

void addLinkCommand(CLI::App& app, HelperContext& context) {
    // Shared with the callback because the flag is parsed after this function returns.
    auto force = std::make_shared<bool>(false);
    auto* command = app.add_subcommand("link", "Link ~/.local/bin/zumbrel to the zumbrel inside Zumbrel.app");
    command->add_flag("--force", *force, "Replace what is there when it isn't Zumbrel's (it is kept beside the link)");
    command->callback([&context, force] { runLink(context, *force); });
}

}  // namespace zumbrel::helper
