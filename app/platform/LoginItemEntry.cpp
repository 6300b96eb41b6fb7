/*
 * Lets the app run as a one-shot command that removes its autostart entry and returns an exit
 * status, or nothing when a normal start should go on.
 */
#include "app/platform/LoginItemEntry.hpp"

#include <string_view>

#include "app/model/LoginItemModel.hpp"
#include "app/platform/AutostartLoginItem.hpp"

namespace zumbrel {

std::optional<int> unregisterLoginItemIfAsked(int argc, char** argv, const RealUser& user,
                                              const std::map<std::string, std::string>& environment,
                                              std::ostream& errors) {
    bool asked = false;
    // Starts at 1 to skip the program name and stops at the first match.
    for (int i = 1; i < argc && !asked; ++i) asked = std::string_view(argv[i]) == "--unregister-login-item";
    if (!asked) return std::nullopt;
    // Unregistering never starts anything, so the entry needs no executable.
    AutostartLoginItem loginItem(user.home, environment, {});
    return LoginItemModel::unregisterForUninstall(loginItem, errors);
}

}  // namespace zumbrel
