#include "core/profiles/RemovalError.hpp"

#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

// Ids, paths and failure descriptions come from files and the file system; a control character in
// one must not break the sentence or drive a terminal.
std::string shown(std::string_view text) {
    return TerminalText::clean(text);
}

}  // namespace

RemovalError::RemovalError(Kind kind, ProfileID id, std::string text, std::string message)
    : Error(std::move(message)), kind_(kind), profileID_(std::move(id)), text_(std::move(text)) {}

RemovalError RemovalError::sessionActive(ProfileID id) {
    std::string message = shown(id.rawValue) + " has a running session; quit it first.";
    return RemovalError(Kind::sessionActive, std::move(id), {}, std::move(message));
}

RemovalError RemovalError::logoutFailed(ProfileID id) {
    std::string message = "Logging out of " + shown(id.rawValue) +
                          " failed; nothing was deleted. Try again, or log out manually and retry.";
    return RemovalError(Kind::logoutFailed, std::move(id), {}, std::move(message));
}

RemovalError RemovalError::trashFailed(ProfileID id, std::string detail) {
    std::string message = shown(id.rawValue) + " was logged out but its folder couldn't be moved to the Trash (" +
                          shown(detail) + "). The profile is kept.";
    return RemovalError(Kind::trashFailed, std::move(id), std::move(detail), std::move(message));
}

RemovalError RemovalError::notInZumbrel(ProfileID id, std::string path) {
    std::string message = shown(id.rawValue) + "'s folder " + shown(path) +
                          " isn't inside this Zumbrel home, so Zumbrel won't log it out or trash it. Nothing was "
                          "changed.";
    return RemovalError(Kind::notInZumbrel, std::move(id), std::move(path), std::move(message));
}

}  // namespace zumbrel
