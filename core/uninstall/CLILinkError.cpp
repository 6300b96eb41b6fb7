/*
 * Builds the link errors, each pairing a finished sentence with the raw values behind it. Every
 * factory composes its message from cleaned copies first, then moves the untouched strings into
 * the one private constructor, which hands the sentence to the base class and keeps the rest for
 * the accessors and for comparison.
 */
#include "core/uninstall/CLILinkError.hpp"

#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

// Path, detail and aside are stored uncleaned, so callers get the exact text back; operator==
// compares these and the kind, not the message.
CLILinkError::CLILinkError(Kind kind, std::string message, std::string path, std::string detail, std::string aside)
    : Error(std::move(message)),
      kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)),
      aside_(std::move(aside)) {}

namespace {

// A path or a link's target as the message shows it: read from the disk, so cleaned of control
// characters.
std::string shown(const std::string& text) {
    return TerminalText::clean(text);
}

}  // namespace

CLILinkError CLILinkError::foreign(std::string path, std::string detail) {
    std::string message = shown(path) + " already exists (" + shown(detail) +
                          ") and isn't Zumbrel's. Nothing was changed; use --force to replace it.";
    // The moves come last because shown(path) and shown(detail) above still read both strings.
    return CLILinkError(Kind::foreign, std::move(message), std::move(path), std::move(detail));
}

CLILinkError CLILinkError::notOurs(std::string path) {
    std::string message = shown(path) + " isn't a link to Zumbrel, so it was left alone.";
    return CLILinkError(Kind::notOurs, std::move(message), std::move(path));
}

CLILinkError CLILinkError::notBundled(std::string path) {
    std::string message =
        shown(path) + " isn't the CLI inside Zumbrel.app. Run Zumbrel.app/Contents/Helpers/zumbrel link instead.";
    return CLILinkError(Kind::notBundled, std::move(message), std::move(path));
}

CLILinkError CLILinkError::folder(std::string path) {
    std::string message =
        shown(path) + " is a folder, and Zumbrel never replaces or removes one. Move or rename it, then try again.";
    return CLILinkError(Kind::folder, std::move(message), std::move(path));
}

CLILinkError CLILinkError::movedAside(std::string path, std::string aside) {
    std::string message = "Something other than Zumbrel's link appeared at " + shown(path) +
                          " while removing it. It wasn't removed: it's at " + shown(aside) + "; " +
                          "move it back if you need it.";
    // The empty detail fills the fourth place so that the item's new location lands in aside.
    return CLILinkError(Kind::movedAside, std::move(message), std::move(path), {}, std::move(aside));
}

}  // namespace zumbrel
