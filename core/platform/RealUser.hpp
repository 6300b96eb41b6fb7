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
    // The end-to-end tests' builds of the app and the helper: a temporary folder named by
    // $ZUMBREL_TEST_REAL_HOME stands in for the real user's home, and without one they refuse to
    // run (Error) rather than reach the home of whoever runs the tests.
    static RealUser testStandIn();

    bool operator==(const RealUser&) const = default;
};

}  // namespace zumbrel
