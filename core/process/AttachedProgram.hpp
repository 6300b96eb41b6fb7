#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "core/process/ProcessSpec.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Runs a program on our own terminal, for a user who has to answer it there (a sign-in that
// prompts), and waits for it.
//
// The child keeps our session, process group and terminal (standard input, output and error are
// ours), so it stays in the terminal's foreground group, reads the keyboard and gets the user's
// Ctrl-C. It starts with every catchable signal at its default disposition and an empty mask, gets
// exactly the spec's environment, changes into the spec's folder when it has one, and holds no
// descriptor of ours but 0 to 2. While it runs this process ignores SIGINT and SIGQUIT (as
// system(3) does), so a Ctrl-C at the terminal ends the program while the caller goes on to record
// the result; a caller that handles one of them itself (SignalStop) keeps getting it. The spec's
// time-out and input are not used: the user at the terminal ends a program that hangs.
class AttachedProgram {
public:
    // The status when the program cannot be started or waited for.
    static constexpr std::int32_t cannotRun = 127;

    // Blocks the calling thread until the program ends; gives its exit code as ProcessResult does
    // (0 to 255, 128 plus the signal for one a signal ended), or cannotRun. When `stop` is
    // requested meanwhile, the program (itself: its group is ours) is sent SIGTERM and, when it is
    // still there after `grace`, SIGKILL; the call still returns its status.
    static std::int32_t run(const ProcessSpec& spec, std::stop_token stop = {},
                            Duration grace = std::chrono::seconds(2));
};

}  // namespace zumbrel
