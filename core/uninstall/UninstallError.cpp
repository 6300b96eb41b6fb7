/*
 * Builds each refusal together with its user-facing sentence. The factories first write the
 * message from their arguments, then construct the error and move those same arguments into its
 * fields for callers to inspect. That order matters, because a moved-from list would leave the
 * sentence without its names.
 */
#include "core/uninstall/UninstallError.hpp"

#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

UninstallError::UninstallError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

// With a and b signed out and c failing for "timeout", the text starts "Signed out a, b. Couldn't
// sign out c (timeout)." With nobody signed out the first sentence is left out.
UninstallError UninstallError::signOutFailed(std::vector<SignOutFailure> failures, std::vector<ProfileID> signedOut) {
    std::string message;
    if (!signedOut.empty()) {
        message = "Signed out ";
        for (size_t i = 0; i < signedOut.size(); ++i)
            message += (i ? ", " : "") + TerminalText::clean(signedOut[i].rawValue);
        message += ". ";
    }
    message += "Couldn't sign out ";
    for (size_t i = 0; i < failures.size(); ++i)
        message += (i ? ", " : "") + TerminalText::clean(failures[i].id.rawValue) + " (" + failures[i].reason + ")";
    message += ". Nothing else was changed. Fix that and try again, or continue anyway.";

    UninstallError error(Kind::signOutFailed, std::move(message));
    error.failures_ = std::move(failures);
    error.signedOut_ = std::move(signedOut);
    return error;
}

UninstallError UninstallError::blocked(std::vector<UninstallBlock> blocks) {
    std::string message;
    // Each sentence brings its own trailing space, which also separates the last one from the
    // closing words.
    for (const auto& block : blocks) message += block.description() + " ";
    message += "Nothing was changed.";
    UninstallError error(Kind::blocked, std::move(message));
    error.blocks_ = std::move(blocks);
    return error;
}

UninstallError UninstallError::notAZumbrelHome(std::string path) {
    UninstallError error(Kind::notAZumbrelHome,
                         TerminalText::clean(path) +
                             " isn't a folder Zumbrel made (ZUMBREL_HOME may point somewhere else), so uninstall "
                             "changed nothing");
    // Keeps the path as given; only the message holds the cleaned form.
    error.path_ = std::move(path);
    return error;
}

UninstallError UninstallError::planChanged() {
    return UninstallError(Kind::planChanged,
                          "Zumbrel's accounts changed after the plan was shown. Nothing was changed: review the "
                          "plan again.");
}

}  // namespace zumbrel
