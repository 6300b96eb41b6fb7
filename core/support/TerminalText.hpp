#pragma once

#include <string>
#include <string_view>

namespace zumbrel {

// Texts from outside (folder names, paths, e-mails, tool output) made safe to show in a message
// or on a terminal: a line break or an escape sequence in such a text must not break the message
// or drive the terminal.
struct TerminalText {
    // Every control (Cc) and format (Cf) scalar, and U+2028/U+2029, replaced by "?"; ill-formed
    // UTF-8 becomes U+FFFD; everything else is kept.
    static std::string clean(std::string_view text);
    // Whether `clean` gives the text back unchanged: well-formed UTF-8 without control or format
    // scalars. Only such a text may be placed in a command the user is to run, since what the
    // terminal shows is then exactly what the command says.
    static bool isClean(std::string_view text);
};

}  // namespace zumbrel
