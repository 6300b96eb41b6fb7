#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zumbrel::testing {

// A program started on a terminal of its own, which the test types into and reads from.
class OnTerminal {
public:
    // How the terminal is made: a pseudo-terminal of the test's own, or util-linux `script`
    // (which makes one and passes what it reads on its input to it).
    enum class Maker { forkpty, script };

    OnTerminal(Maker maker, std::vector<std::string> argumentTexts, std::vector<std::string> environmentTexts);
    ~OnTerminal();
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool type(char c);
    // Takes what the terminal shows so far.
    void drain();
    // Closes our side of a pseudo-terminal of our own, as a terminal window that is closed does:
    // the program's session is hung up.
    void hangUp();
    // The wait status once the program has ended.
    std::optional<int> ended();

    std::string screen;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

}  // namespace zumbrel::testing
