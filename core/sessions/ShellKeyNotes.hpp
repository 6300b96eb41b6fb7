#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// The shell variables a session leaves out of its tool's environment (keys, tokens, service
// addresses) that the user has already been told about ("noted-shell-variables" state document,
// a sorted list of names), so that each is mentioned once.
class ShellKeyNotes {
public:
    explicit ShellKeyNotes(const ZumbrelPaths& paths) : store_(paths) {}

    const StateStore& store() const { return store_; }

    // The names not noted before, in the order given, each once; notes them. An empty list reads
    // and writes nothing. Never fails: when the document cannot be changed, the names worked out
    // before the failure are given (none when it could not be read).
    std::vector<std::string> take(const std::vector<std::string>& names) const;

    // The sentence shown for a variable left out of a session on `profile`.
    static std::string message(std::string_view name, const ProfileID& profile);

private:
    StateStore store_;
};

}  // namespace zumbrel
