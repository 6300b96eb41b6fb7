#include "support/ReadOnlyMount.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace zumbrel::testing {
namespace {

std::optional<std::string>& reason() {
    static std::optional<std::string> why = std::string("enterPrivateMounts() was not called");
    return why;
}

std::string failed(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Writes `text` into a file of /proc; false when it can't.
bool writeProc(const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

void bindReadOnly(const std::filesystem::path& folder) {
    const char* path = folder.c_str();
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error(failed("bind mount of " + folder.string(), errno));
    if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        const int error = errno;
        ::umount2(path, MNT_DETACH);
        throw std::runtime_error(failed("read-only remount of " + folder.string(), error));
    }
}

// The mount namespace, or why there is none.
std::optional<std::string> enter() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const int plain = errno;
        // Without the privilege for it: a user namespace of the process's own, in which the user
        // keeps its ids and has the privilege over its own mounts.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return failed("no mount namespace of the test's own (unshare: " + std::string(std::strerror(plain)) +
                              "; with a user namespace",
                          errno) +
                   ")";
        if (!writeProc("/proc/self/setgroups", "deny") ||
            !writeProc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeProc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return std::string("the user namespace's id maps couldn't be written");
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("the test's mounts can't be made private", errno);

    // A read-only mount must refuse a write in fact, whoever the process is.
    char pattern[] = "/tmp/zumbrel-readonly-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return failed("no folder for the read-only check", errno);
    const std::filesystem::path probe(pattern);
    std::optional<std::string> why;
    try {
        bindReadOnly(probe);
        const int fd = ::open((probe / "x").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            why = "a read-only mount here still takes writes";
        } else if (errno != EROFS) {
            why = failed("a write on a read-only mount failed otherwise", errno);
        }
        ::umount2(probe.c_str(), MNT_DETACH);
    } catch (const std::exception& error) {
        why = error.what();
    }
    std::error_code ignored;
    std::filesystem::remove_all(probe, ignored);
    return why;
}

}  // namespace

void enterPrivateMounts() {
    reason() = enter();
}

const std::optional<std::string>& whyNoReadOnlyMounts() {
    return reason();
}

ReadOnlyMount::ReadOnlyMount(std::filesystem::path folder) : folder_(std::move(folder)) {
    bindReadOnly(folder_);
}

ReadOnlyMount::~ReadOnlyMount() {
    ::umount2(folder_.c_str(), MNT_DETACH);
}

void ReadOnlyMount::makeWritable() {
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
        throw std::runtime_error(failed("read-write remount of " + folder_.string(), errno));
}

}  // namespace zumbrel::testing
