#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zumbrel {

// Pure functions over the user's shell start-up files: a fingerprint that changes whenever one of
// them does, a small splitter of shell text into commands and words, and a reader of the folders a
// line puts on PATH. Nothing is expanded or run: the reader recognises only plain assignments at
// the start of a command, so it never claims more than the text shows.
struct ShellProfiles {
    // The start-up files, relative to the home folder, in the order they are fingerprinted and read.
    static constexpr std::array<std::string_view, 7> files = {
        ".zshenv", ".zprofile", ".zshrc", ".zlogin", ".bash_profile", ".bashrc", ".profile",
    };

    // Lower-case hexadecimal SHA-256 over, for each file in order: its name, then the byte 0x01 and
    // its contents when it can be read (links followed), else the byte 0x00. Never fails.
    static std::string fingerprint(const std::filesystem::path& home);

    // The simple commands of one line of shell text and their words, quotes removed, nothing
    // expanded; ";", "&" and "|" separate commands, "(" and ")" are words of their own and a "#"
    // that starts a word ends the line. Empty commands are left out.
    static std::vector<std::vector<std::string>> commands(std::string_view line);

    // The folders a line adds to PATH, as written (no expansion): from PATH=, PATH+=, path= and
    // path+=(…) assignments that come before any command name in their command, after declaration
    // words ("export", "typeset", "declare", "local", "readonly"), options and other assignments.
    static std::vector<std::string> pathEntries(std::string_view line);

    // Whether a line of one of the start-up files under `home` puts `folder` on PATH, written as
    // the path itself or, under the home folder, as "$HOME/…", "${HOME}/…" or "~/…". A trailing
    // "/" on either side does not matter. Unreadable files and files that are not UTF-8 are skipped.
    static bool addToPath(const std::filesystem::path& folder, const std::filesystem::path& home);
};

}  // namespace zumbrel
