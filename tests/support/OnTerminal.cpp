#include "support/OnTerminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace zumbrel::testing {

OnTerminal::OnTerminal(Maker maker, std::vector<std::string> argumentTexts, std::vector<std::string> environmentTexts) {
    if (maker == Maker::script) {
        // `script` runs the command through the shell; `exec` keeps the program itself the
        // session leader, as it is on a terminal of its own.
        std::string command = "exec";
        for (const std::string& argument : argumentTexts) command += " '" + argument + "'";
        argumentTexts = {"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"};
        environmentTexts.push_back("SHELL=/bin/sh");
    }
    std::vector<char*> argv, envp;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    if (maker == Maker::forkpty) {
        pid_ = ::forkpty(&output_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(126);
        }
        input_ = output_;
        return;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

OnTerminal::~OnTerminal() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (input_ != output_ && input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
}

bool OnTerminal::type(char c) { return ::write(input_, &c, 1) == 1; }

void OnTerminal::drain() {
    if (output_ < 0) return;
    char buffer[4096];
    pollfd fd{output_, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<std::size_t>(n));
    }
}

void OnTerminal::hangUp() {
    if (input_ != output_ && input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    input_ = output_ = -1;
}

std::optional<int> OnTerminal::ended() {
    int status = 0;
    if (!status_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_;
}

}  // namespace zumbrel::testing
