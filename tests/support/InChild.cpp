#include "support/InChild.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace zumbrel::testing {

std::optional<std::string> inChild(const std::function<std::string()>& body, unsigned seconds) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(channel[0]);
        // The alarm's default action ends the child: a body that blocks comes back as none.
        ::alarm(seconds);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("threw: ") + e.what();
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(channel[1], text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(1);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace zumbrel::testing
