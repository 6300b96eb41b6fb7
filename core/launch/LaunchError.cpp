/*
 * Builds the errors a launch can end with, each through a named function that pairs a kind with
 * its finished sentence. The private constructor hands the sentence to the base class and keeps
 * kind, launcher and detail apart, so callers can compare errors without parsing text.
 */
#include "core/launch/LaunchError.hpp"

#include <utility>

namespace zumbrel {

namespace {

std::string name(LauncherKind launcher) {
    return std::string(launcher_kind::displayName(launcher));
}

}  // namespace

LaunchError::LaunchError(Kind kind, std::optional<LauncherKind> launcher, std::string detail, std::string message)
    : Error(std::move(message)), kind_(kind), launcher_(launcher), detail_(std::move(detail)) {}

LaunchError LaunchError::notInstalled(LauncherKind launcher) {
    return LaunchError(Kind::notInstalled, launcher, {}, name(launcher) + " isn't installed.");
}

LaunchError LaunchError::notRunning(LauncherKind launcher) {
    return LaunchError(Kind::notRunning, launcher, {}, name(launcher) + " isn't running. Open it, then try again.");
}

LaunchError LaunchError::permissionDenied(LauncherKind launcher) {
    return LaunchError(Kind::permissionDenied, launcher, {},
                       "Zumbrel isn't allowed to control " + name(launcher) +
                           ". Allow it in System Settings \xE2\x86\x92 Privacy & Security \xE2\x86\x92 Automation.");
}

LaunchError LaunchError::failed(LauncherKind launcher, std::string detail) {
    // The sentence must be composed before the return, since `detail` is moved from there.
    std::string message = name(launcher) + " didn't open the session: " + detail;
    return LaunchError(Kind::failed, launcher, std::move(detail), std::move(message));
}

// Carries no launcher, as the refusal depends on the command's text and not on a terminal.
LaunchError LaunchError::unsafeFolder() {
    return LaunchError(Kind::unsafeFolder, std::nullopt, {},
                       "This folder's name has a character that can't be passed to a terminal safely.");
}

}  // namespace zumbrel
