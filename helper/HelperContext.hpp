#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>

#include "core/platform/RealUser.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel::helper {

// What every command of the helper works with, read once in main: the real user, the home folder
// ($ZUMBREL_HOME or ~/.zumbrel), the process environment, the output streams and the helper's own
// executable. Tests build one over a temporary home and string streams.
struct HelperContext {
    RealUser user;
    ZumbrelPaths paths;
    std::map<std::string, std::string> environment;
    std::ostream& out;
    std::ostream& err;
    std::filesystem::path executable;
    // Whether standard input is a terminal (numbered choices are offered only then).
    bool interactive = false;
};

}  // namespace zumbrel::helper
