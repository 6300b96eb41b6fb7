#pragma once

#include <optional>
#include <string>

namespace zumbrel {

// A finished command for a terminal: what a launcher opens, or what is copied for the user to
// paste. `run` is shell text, already quoted; the folder and the home are kept apart so that they
// can be tested for text that no terminal command may hold.
struct TerminalCommand {
    // The folder to change into first; none keeps the terminal's own starting folder.
    std::optional<std::string> directory;
    // The command text.
    std::string run;
    // A short title for the terminal's tab or window.
    std::string label;
    // The home folder when it is not the default one.
    std::optional<std::string> home;

    // `run`, preceded by "cd <quoted folder> && " when a folder is set. The folder is written in
    // full, never with a tilde.
    std::string rendered() const;
    // The folder is set and holds a backslash or a control character.
    bool isUnsafe() const;
    // The home is set and holds a backslash or a control character.
    bool homeIsUnsafe() const;
    // The text for the pasteboard: `rendered()` when the folder is set and safe, else `run` alone.
    std::string copyable() const;
    // The note shown beside a copied command whose unsafe folder had to be left out; none
    // otherwise. Present exactly when `copyable()` left the folder out.
    std::optional<std::string> copyNote() const;

    bool operator==(const TerminalCommand&) const = default;
};

}  // namespace zumbrel
