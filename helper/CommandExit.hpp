#pragma once

namespace zumbrel::helper {

// Thrown by a command that has said what it had to say and ends with a status of its own (a check
// that answers "no" with 1, for instance); main returns `status` without printing anything more.
struct CommandExit {
    int status = 0;
};

}  // namespace zumbrel::helper
