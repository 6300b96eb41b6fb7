#pragma once

#include <optional>
#include <string>

namespace zumbrel {

// Where a session runs: the folder it runs in and, for a resumed or continued conversation that
// runs elsewhere, the folder the conversation was first started in. The rules of both folders'
// projects apply; only `effective` decides which account a mapping names.
struct LaunchFolders {
    // Canonical (PathMatcher) before it is handed to the resolver.
    std::string effective;
    std::optional<std::string> origin{};

    bool operator==(const LaunchFolders&) const = default;
};

}  // namespace zumbrel
