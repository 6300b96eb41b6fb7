#pragma once

#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "core/platform/RealUser.hpp"

namespace zumbrel {

// The app started only to turn Open at Login off, as the uninstaller does: when any argument is
// exactly "--unregister-login-item", removes the real user's autostart entry and gives the exit
// status (0, or 1 after one line on `errors`); none when the argument is absent. Needs no display
// and touches nothing else: no application object, no window, no Zumbrel home.
//
// The command-line helper starts the app with an empty environment, so the home folder comes
// from `user` (the password database), and `environment` contributes only an absolute
// XDG_CONFIG_HOME.
std::optional<int> unregisterLoginItemIfAsked(int argc, char** argv, const RealUser& user,
                                              const std::map<std::string, std::string>& environment,
                                              std::ostream& errors = std::cerr);

}  // namespace zumbrel
