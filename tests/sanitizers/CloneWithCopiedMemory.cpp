// Linked into every program of the ThreadSanitizer build, and only there.
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in its parent's memory
// until it execs. ThreadSanitizer's handling of clone then does its after-fork bookkeeping in that
// shared memory, so the parent's own state is rewritten by its child: the parent's thread stops
// seeing its locks, reports races that aren't there, or dies at its next new thread ("starting new
// threads after multi-threaded fork"). A program's own definition comes before the libraries', so
// Qt's call lands here; the child is started on a copy of the memory instead, as after fork(),
// which Qt's child code (it only execs, or writes why it couldn't to a pipe) works with too.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdlib>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    // Read whether the caller passed them or not, as the C library's own clone does: the kernel
    // looks at them only for the flags that name them.
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The next definition: ThreadSanitizer's, which goes on to the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (!next) std::abort();
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
