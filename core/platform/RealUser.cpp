#include "core/platform/RealUser.hpp"

#include "core/platform/Error.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zumbrel {

RealUser RealUser::current() {
    RealUser user;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (found->pw_dir && *found->pw_dir) user.home = found->pw_dir;
        if (found->pw_shell && *found->pw_shell) user.shell = found->pw_shell;
        if (found->pw_name) user.name = found->pw_name;
    }
    if (user.home.empty()) {
        const char* home = std::getenv("HOME");
        user.home = (home && *home) ? home : "/";
    }
    if (user.shell.empty()) user.shell = "/bin/sh";
    if (user.name.empty()) {
        const char* name = std::getenv("USER");
        user.name = (name && *name) ? name : std::to_string(::getuid());
    }
    return user;
}

RealUser RealUser::testStandIn() {
    const char* home = std::getenv("ZUMBREL_TEST_REAL_HOME");
    if (home == nullptr || *home == '\0') throw Error("ZUMBREL_TEST_REAL_HOME is not set.");
    return RealUser{home, "/bin/sh", "tester"};
}

}  // namespace zumbrel
