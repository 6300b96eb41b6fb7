#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumbrel {

// Shell text for a POSIX shell. There is exactly one quoting rule in the system: this one.
struct Shell {
    // One shell word: '' for the empty text, unchanged when every scalar is an ASCII letter or
    // digit or one of "/._-=:@+,%", otherwise single-quoted with each ' written as '\''.
    static std::string quote(std::string_view word);
    // Every word quoted, joined by single spaces.
    static std::string command(const std::vector<std::string>& words);
    // "ZUMBREL_HOME=<quoted home> " for a home, the empty text for none.
    static std::string homePrefix(const std::optional<std::string>& home);
    // True when the text holds a backslash or a control character (Cc): such text can never be
    // placed in a terminal command.
    static bool isUnsafe(std::string_view text);
};

// Paths under the user's home folder written with a leading tilde, for display.
struct HomePath {
    static std::string abbreviate(std::string_view path, std::string_view home);
};

}  // namespace zumbrel
