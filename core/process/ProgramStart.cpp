#include "process/ProgramStart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

int aboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

}  // namespace zumbrel
