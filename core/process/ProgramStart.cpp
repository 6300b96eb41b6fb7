#include "core/process/ProgramStart.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "core/process/ProcessError.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/ProcessSignals.hpp"

namespace zumbrel {

namespace {

// NUL-terminated pointers into `texts` with a null entry at the end.
std::vector<char*> pointersInto(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProgramLists::ProgramLists(const std::string& path, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    argumentTexts_.reserve(arguments.size() + 1);
    argumentTexts_.push_back(path);
    argumentTexts_.insert(argumentTexts_.end(), arguments.begin(), arguments.end());
    environmentTexts_.reserve(environment.size());
    for (const auto& [name, value] : environment) environmentTexts_.push_back(name + "=" + value);
    std::sort(environmentTexts_.begin(), environmentTexts_.end());
    argv_ = pointersInto(argumentTexts_);
    envp_ = pointersInto(environmentTexts_);
}

ProgramLists::ProgramLists(const ProcessSpec& spec)
    : ProgramLists(spec.executable.string(), spec.arguments, spec.environment) {}

int spawnProgram(pid_t& pid, const ProcessSpec& spec, const ProgramLists& lists, SpawnFileActions& actions,
                 short flags) {
    if (!actions.ok()) return ENOMEM;
    int rc = 0;
    if (spec.currentDirectory)
        rc = posix_spawn_file_actions_addchdir_np(actions.get(), spec.currentDirectory->c_str());
    // Everything else of ours is close-on-exec already; this also covers descriptors some library
    // opened without the flag. Above all the child must hold no descriptor on which an operation
    // lock is held: that would keep the account locked for as long as it, or anything it leaves
    // behind, runs.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc != 0) return rc;
    try {
        const ProcessSignals::Attributes attributes(flags);
        return ::posix_spawn(&pid, lists.argv()[0], actions.get(), attributes.get(), lists.argv(), lists.envp());
    } catch (const std::system_error& error) {
        return error.code().value();
    }
}

std::optional<std::int32_t> waitForChild(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) return std::nullopt;
    return exitCodeFromWaitStatus(status);
}

void replaceProcess(const ProgramLists& program) {
    struct sigaction previous {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGPIPE, &standard, &previous);
    ::execve(program.argv()[0], program.argv(), program.envp());
    const int error = errno;
    ::sigaction(SIGPIPE, &previous, nullptr);
    throw ProcessError::spawnFailed(program.argv()[0], error);
}

int aboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

}  // namespace zumbrel
