#pragma once

#include <filesystem>
#include <string>

namespace zumbrel {

// The user running the process as the password database knows them, whatever the environment
// says. Read once at the edges (the app's and the helper's main) and handed to components, so
// tests can stand in a temporary folder.
struct RealUser {
    std::filesystem::path home;  // the home folder
    std::string shell;           // the login shell
    std::string name;            // the login name

    // From getpwuid(getuid()); a missing entry falls back to $HOME (or "/") and /bin/sh.
    static RealUser current();

    bool operator==(const RealUser&) const = default;
};

}  // namespace zumbrel
