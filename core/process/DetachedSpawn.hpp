#pragma once

#include <cstdint>
#include <functional>

#include "core/process/ProcessSpec.hpp"

namespace zumbrel {

// Starts a program that is meant to outlive the call, every time-out and us: a terminal window
// that the user closes when they are done with it.
//
// The program is started as a grandchild: an intermediate child forks it and exits at once and is
// reaped here, so the program is never our child (no zombie is left when it ends) and nothing of
// ours waits on it, signals it or kills it. It leads a session and process group of its own
// (setsid; its id is also its session and group id), starts with the same signal state as every
// other child (the default disposition for each of ProcessSignals::catchable, an empty mask), has
// /dev/null as descriptors 0 to 2 and holds no other descriptor.
//
// Whether the program's exec succeeded is learnt through a close-on-exec pipe: the grandchild
// writes its id into it and execs; a successful exec closes the pipe with nothing more written,
// a failed one writes the error number before the grandchild exits.
class DetachedSpawn {
public:
    // Starts `spec.executable` (a full path; no PATH search) with `spec.arguments`, exactly
    // `spec.environment`, and `spec.currentDirectory` as its working folder when set. The spec's
    // time-out and input are not used. Returns the program's process id once its exec has
    // succeeded. Throws ProcessError (spawnFailed) with the error number when the program cannot be
    // started (a missing file, no permission, an unusable working folder, no more processes).
    static std::int32_t start(const ProcessSpec& spec);

    // Runs `work` in a process of its own made the same way (a grandchild in a session of its own,
    // /dev/null as its standard streams, every other descriptor as it is here) and returns as soon
    // as that process exists, without waiting for the work. A failure of the work is dropped.
    // When no process can be made, `work` runs here instead, before this returns.
    //
    // The grandchild is a fork that runs our own code rather than a program: only for a process
    // with one thread, since a lock that another thread held at the fork stays held there.
    static void run(const std::function<void()>& work);
};

// How launchers start a detached program: DetachedSpawn::start, or a test's stand-in.
using DetachedStart = std::function<std::int32_t(const ProcessSpec&)>;

}  // namespace zumbrel
