#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zumbrel {

// The environment of every process a launcher starts. Nothing of the app's own environment is
// passed on but the user's locale and, to a terminal that opens a window, what it needs to reach
// the display. Each of those processes starts in the user's home folder, whatever the app's own
// working folder is: a session without a folder of its own opens there.
struct LauncherEnvironment {
    static constexpr std::string_view path = "/usr/bin:/bin:/usr/sbin:/sbin";
    // The variables a graphical terminal needs to open a window on the user's display and talk to
    // their session.
    static constexpr std::array<std::string_view, 4> displayVariables = {
        "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};

    // Exactly HOME (the home folder's path), USER (the login name), TERM=dumb and PATH=`path`. The
    // launchers therefore name every program by its full path.
    static std::map<std::string, std::string> base(const std::filesystem::path& home, const std::string& userName);

    // Whether `name` says the user's language and character set: LANG, LANGUAGE, or LC_ followed
    // by capital letters and underscores (LC_ALL, LC_CTYPE, LC_MESSAGES…).
    static bool isLocaleVariable(std::string_view name);

    // `base` plus the locale variables that `environment` (the app's environment, handed in) sets
    // to a non-empty value: a terminal draws the tools' text in the character set they say, and
    // the session in it speaks the user's language. They go as environment, never into a command.
    static std::map<std::string, std::string> localized(const std::filesystem::path& home,
                                                        const std::string& userName,
                                                        const std::map<std::string, std::string>& environment);

    // `localized` plus those of `displayVariables` that `environment` sets to a non-empty value.
    static std::map<std::string, std::string> graphical(const std::filesystem::path& home,
                                                        const std::string& userName,
                                                        const std::map<std::string, std::string>& environment);

    // Whether `environment` names a display a window can open on (DISPLAY or WAYLAND_DISPLAY).
    static bool hasDisplay(const std::map<std::string, std::string>& environment);
};

}  // namespace zumbrel
