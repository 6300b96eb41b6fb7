/*
 * Holds the check on folder and home that precedes a launcher's first step.
 */
#include "core/launch/Launcher.hpp"

namespace zumbrel {

void Launcher::refuseUnsafe(const TerminalCommand& command) {
    if (command.isUnsafe() || command.homeIsUnsafe()) throw LaunchError::unsafeFolder();
}

}  // namespace zumbrel
