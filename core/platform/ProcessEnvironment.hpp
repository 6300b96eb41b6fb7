#pragma once

#include <map>
#include <string>

namespace zumbrel {

// This process's environment as a map; entries without a name are left out.
std::map<std::string, std::string> processEnvironment();

}  // namespace zumbrel
