/*
 * Checks how ShellProfiles reads shell start-up files, first against fixed tables and then against
 * the real programs it has to agree with. commands splits a line into commands and words,
 * pathEntries takes the PATH folders from such a line, and addToPath looks for one folder among
 * the start-up files of a home. fingerprint is compared with the system's sha256sum over a byte
 * stream built here by hand. The last two tests run bash and zsh as login shells on a temporary
 * start-up file and compare what they did with what the reader found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/process/LiveProcessRunner.hpp"
#include "core/uninstall/ShellProfiles.hpp"
#include "core/uninstall/UninstallTestSupport.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using Commands = std::vector<std::vector<std::string>>;
using Words = std::vector<std::string>;
using namespace std::string_literals;

// `sha256sum` of a file holding `bytes`, as the system's own tool computes it.
std::string sha256sumOf(const TempDir& tmp, const std::string& bytes) {
    // Lies beside the home and not in it, so writing the stream can't affect the fingerprint it is
    // compared with.
    const fs::path file = tmp / "stream.bin";
    writeFile(file, bytes);
    ProcessSpec spec{"/usr/bin/sha256sum", {file.string()}, {{"LC_ALL", "C"}}, std::nullopt,
                     std::chrono::seconds(10), std::nullopt};
    const ProcessResult result = LiveProcessRunner().run(spec);
    EXPECT_EQ(result.exitCode, 0) << result.stderr;
    // sha256sum prints 64 hex digits and then the file name, so only the digits are kept.
    return result.stdout.substr(0, 64);
}

TEST(ShellProfilesFingerprint, EqualsSha256sumOfNamesMarkersAndContents) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    fs::create_directories(home);

    // None of the seven files: each name followed by 0x00.
    std::string empty;
    // Adds '\0' as a character: the literal "\0" would count as an empty string and add nothing.
    for (const auto name : ShellProfiles::files) empty += std::string(name) + '\0';
    EXPECT_EQ(ShellProfiles::fingerprint(home), sha256sumOf(tmp, empty));

    // An empty file still differs from a missing one: it is readable, so its name is followed by
    // 0x01 and no contents, where a missing file has 0x00.
    writeFile(home / ".profile", "");
    writeFile(tmp / "real-bashrc", "alias ll='ls -l'\n");
    fs::create_symlink(tmp / "real-bashrc", home / ".bashrc");        // read through the link
    fs::create_symlink(tmp / "missing", home / ".bash_profile");      // dangling: unreadable
    fs::create_directory(home / ".zlogin");                           // a folder: unreadable
    // The s suffix keeps the NUL and the bytes after it in the string. With the \xff this shows
    // that contents are hashed as raw bytes, without being decoded as text.
    const std::map<std::string, std::string> readable = {
        {".zshrc", "export PATH=\"$HOME/.local/bin:$PATH\"\n\xff binary \x00 bytes"s},
        {".profile", ""},
        {".bashrc", "alias ll='ls -l'\n"},
    };
    writeFile(home / ".zshrc", readable.at(".zshrc"));

    std::string stream;
    // Follows the order of ShellProfiles::files, since the order of the names is part of the hash.
    // Walking the map instead would give them sorted by name.
    for (const auto name : ShellProfiles::files) {
        stream += name;
        const auto found = readable.find(std::string(name));
        if (found == readable.end()) {
            stream += '\x00';
        } else {
            stream += '\x01';
            stream += found->second;
        }
    }
    const std::string fingerprint = ShellProfiles::fingerprint(home);
    EXPECT_EQ(fingerprint, sha256sumOf(tmp, stream));
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Any edit, creation or removal changes it.
    writeFile(home / ".zprofile", "");
    // Creating an empty .zprofile only turns its marker from 0x00 to 0x01, and that is enough.
    // After the removal the old value returns, so the hash depends on names and contents and not
    // on times.
    EXPECT_NE(ShellProfiles::fingerprint(home), fingerprint);
    fs::remove(home / ".zprofile");
    EXPECT_EQ(ShellProfiles::fingerprint(home), fingerprint);
}

TEST(ShellProfilesCommands, SplitsCommandsAndWords) {
    // Separators end a command but never leave an empty one, so "a;;b" gives two. Parentheses
    // become words of their own, and "#" starts a comment only at the start of a word, so a#b
    // stays whole. A backslash at the end of a line is dropped outside quotes but kept in an
    // unclosed $'...', where \n also gives a plain n and not a newline.
    const std::pair<std::string, Commands> cases[] = {
        {"a=1 b=2 cmd x; PATH=/y && z # PATH=/q", {{"a=1", "b=2", "cmd", "x"}, {"PATH=/y"}, {"z"}}},
        {R"(echo 'c\d' $'e\'f')", {{"echo", R"(c\d)", "e'f"}}},
        {R"(x "a\"b\\c\$d\`e\q" '' "")", {{"x", R"(a"b\c$d`e\q)", "", ""}}},
        {R"(x\ y \# a#b #c)", {{"x y", "#", "a#b"}}},
        {"a;;b||c|d&e&&", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}},
        {"path+=(/a /b)", {{"path+=", "(", "/a", "/b", ")"}}},
        {"  \t ", {}},
        {"# only a comment", {}},
        {R"(trailing\)", {{"trailing"}}},
        {R"(tail \)", {{"tail"}}},
        {"'unclosed rest", {{"unclosed rest"}}},
        {R"("unclosed \" rest)", {{R"(unclosed " rest)"}}},
        {R"($'ansi \n\\ end\)", {{R"(ansi n\ end\)"}}},
        {"$HOME/x $ y", {{"$HOME/x", "$", "y"}}},
        {"caf\xC3\xA9 \\\xC3\xA9", {{"caf\xC3\xA9", "\xC3\xA9"}}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ShellProfiles::commands(line), expected) << line;
}

TEST(ShellProfilesPathEntries, ReadsAssignmentsBeforeTheCommandName) {
    // PATH is split at its colons and empty parts are dropped, so "/a::/b" gives two folders,
    // whereas path takes its words whole and "path=" gives one empty entry. An assignment counts
    // before the command name or after words such as export and typeset: "PATH=/f cmd PATH=/g"
    // gives only /f. After "then" or "sudo" it isn't read at all.
    const std::pair<std::string, Words> cases[] = {
        {"export PATH=/a::/b:$PATH", {"/a", "/b", "$PATH"}},
        {R"(path=(/a "$HOME/b" $path))", {"/a", "$HOME/b", "$path"}},
        {"path=/c", {"/c"}},
        {"path=", {""}},
        {"path+=(/d", {"/d"}},
        {"path=() x=1", {}},
        {"sudo PATH=/x cmd", {}},
        {"typeset -gx PATH=/u/.local/bin:$PATH", {"/u/.local/bin", "$PATH"}},
        {"readonly FOO=1 PATH+=:/e", {"/e"}},
        {"PATH=/f cmd PATH=/g", {"/f"}},
        {"PATH=", {}},
        {"PATH==/h", {}},
        {"export PATH", {}},
        {"if [ -d ~/.local/bin ]; then PATH=~/.local/bin:$PATH; fi", {}},
        {"[ -d /i ] && PATH=/i:$PATH", {"/i", "$PATH"}},
        {"export PATH=\"$HOME/.local/bin:$PATH\" # PATH=/q", {"$HOME/.local/bin", "$PATH"}},
        {"MYPATH=/j PATHS=/k path2=/l", {}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ShellProfiles::pathEntries(line), expected) << line;
}

TEST(ShellProfilesAddToPath, FindsTheFolderInAnyStartupFileAndSpelling) {
    TempDir tmp;
    const fs::path home = tmp / "me";
    const fs::path folder = home / ".local/bin";
    const std::string H = home.string();

    const std::pair<std::string, bool> lines[] = {
        {"export PATH=\"$HOME/.local/bin:$PATH\"", true},
        {"PATH=~/.local/bin:$PATH", true},
        {"path+=(${HOME}/.local/bin/)", true},
        {"typeset -gx PATH=" + H + "/.local/bin:$PATH", true},
        {"PATH=" + H + "/./.local/lib/../bin//:$PATH", false},  // entries are compared as written
        {"if [ -d ~/.local/bin ]; then PATH=~/.local/bin:$PATH; fi", false},
        {"# export PATH=$HOME/.local/bin:$PATH", false},
        {"export PATH=$HOME/.local/binary:$PATH", false},
        {"export PATH=\"$HOME\"/.local/bin:$PATH", true},  // quotes are removed before comparing
    };
    for (const auto& [line, found] : lines) {
        // Each line gets a home of its own, or a match left by an earlier line would hide a miss.
        fs::remove_all(home);
        writeFile(home / ".zshrc", "# start\n" + line + "\n");
        EXPECT_EQ(ShellProfiles::addToPath(folder, home), found) << line;
    }

    // The folder given with a trailing "/" or unnormalised, and the home as well.
    fs::remove_all(home);
    // The folder and the home passed in are normalised, so "x/../bin" and a trailing "/" still
    // match. An entry in the file only loses its trailing "/", as the table above shows for
    // "lib/../bin//".
    writeFile(home / ".profile", "PATH=$HOME/.local/bin/:$PATH\n");
    EXPECT_TRUE(ShellProfiles::addToPath(fs::path(H + "/.local/bin/"), home));
    EXPECT_TRUE(ShellProfiles::addToPath(fs::path(H + "/.local/x/../bin"), fs::path(H + "/")));
    EXPECT_FALSE(ShellProfiles::addToPath(tmp / "elsewhere/bin", home));

    // Every kind of line end separates lines; a file that is not UTF-8 is skipped.
    for (const std::string end : {"\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        fs::remove_all(home);
        // If the character didn't end the line, the assignment would be one more argument of echo
        // and the folder would not be found.
        writeFile(home / ".bashrc", "echo hi" + end + "PATH=~/.local/bin:$PATH" + end);
        EXPECT_TRUE(ShellProfiles::addToPath(folder, home)) << "line end " << ::testing::PrintToString(end);
    }
    fs::remove_all(home);
    // The lone \xE9 makes the file ill-formed UTF-8, so its second line doesn't count either,
    // although that line is plain ASCII.
    writeFile(home / ".bashrc", "# caf\xE9\nPATH=~/.local/bin:$PATH\n");
    EXPECT_FALSE(ShellProfiles::addToPath(folder, home));
    // The unreadable .bashrc is still there: skipping it must not stop the search through the
    // other files.
    writeFile(home / ".zlogin", "PATH=~/.local/bin:$PATH\n");
    EXPECT_TRUE(ShellProfiles::addToPath(folder, home));
}

// ---- Against the real shells -------------------------------------------------------------------

struct RealShell {
    const char* name;
    fs::path executable;
    const char* startupFile;  // a file the login shell reads without being interactive
};

const RealShell realShells[] = {
    {"bash", "/bin/bash", ".bash_profile"},
    {"zsh", "/bin/zsh", ".zprofile"},
};

bool available(const RealShell& shell) {
    return ::access(shell.executable.c_str(), X_OK) == 0;
}

// Runs `<shell> -lc <script>` for a temporary home whose start-up file holds `startup`.
ProcessResult runLoginShell(const RealShell& shell, const fs::path& home, const std::string& startup,
                            const std::string& script) {
    // Clears the home first, so that the shell finds no start-up file from an earlier call.
    fs::remove_all(home);
    writeFile(home / shell.startupFile, startup);
    ProcessSpec spec;
    spec.executable = shell.executable;
    // -l makes it a login shell, which reads the start-up file, and -c runs the script after that.
    spec.arguments = {"-lc", script};
    // HOME leads the shell to the temporary start-up file, and the fixed PATH gives each run the
    // same starting point.
    spec.environment = {{"HOME", home.string()}, {"USER", "tester"}, {"TERM", "dumb"}, {"PATH", "/usr/bin:/bin"}};
    spec.currentDirectory = home;
    spec.timeout = std::chrono::seconds(20);
    return LiveProcessRunner().run(spec);
}

// A bare if and not the usual do-while wrapper, because the continue has to reach the loop over
// the shells. Use it only directly in such a loop. A shell that isn't installed is reported and
// passed over, and the test doesn't fail for it.
#define SKIP_WITHOUT(shell)                                                                              \
    if (!available(shell)) {                                                                             \
        std::cout << "[ SKIPPED  ] " << (shell).name << " is not installed at " << (shell).executable   \
                  << "; install it (scripts/install-deps) to compare with it\n";                         \
        continue;                                                                                        \
    }

// Each line, placed in a start-up file after a function that prints its arguments, runs as the
// shell splits it; the splitter must find the same commands and words.
TEST(ShellProfilesRealShells, WordSplitterAgreesWithTheShells) {
    // Each command here has to call f, since only f prints its arguments, and has to pass at least
    // one: printf with no arguments would still print a NUL, which would read as an empty word.
    const std::string lines[] = {
        R"(f echo 'c\d' $'e\'f')",
        R"(f "a\"b\\c\$d\`e\q" '' "" x\ y)",
        R"(f a#b; f 'it''s' "$"'x' # f comment)",
        R"(f one && f two;f three)",
        "f caf\xC3\xA9 \\\xC3\xA9 'tab\there'",
        R"(f --opt=1 PATH=/x 'semi;colon' "amp&pipe|")",
    };
    TempDir tmp;
    for (const auto& shell : realShells) {
        SKIP_WITHOUT(shell);
        for (const auto& line : lines) {
            SCOPED_TRACE(std::string(shell.name) + ": " + line);
            // Each call prints its arguments, each ended by NUL, then 0x01 to end the command.
            const std::string startup = "f() { printf '%s\\0' \"$@\"; printf '\\001'; }\nprintf '\\002'\n" + line + "\n";
            // The script ":" does nothing, so what follows the 0x02 comes from the line under
            // test. Anything an earlier start-up file printed stands before that mark and is cut
            // off.
            const ProcessResult result = runLoginShell(shell, tmp / "home", startup, ":");
            ASSERT_EQ(result.exitCode, 0) << result.stderr;
            const auto start = result.stdout.find('\x02');
            ASSERT_NE(start, std::string::npos) << result.stdout;

            Commands fromShell;
            Words current;
            std::string word;
            for (const char c : result.stdout.substr(start + 1)) {
                // The word is pushed even when empty, so '' and "" count as arguments. For f one
                // && f two the bytes are one, NUL, 0x01, two, NUL, 0x01, which gives two commands
                // of one word each.
                if (c == '\0') {
                    current.push_back(word);
                    word.clear();
                } else if (c == '\x01') {
                    fromShell.push_back(current);
                    current.clear();
                } else {
                    word += c;
                }
            }
            Commands fromSplitter = ShellProfiles::commands(line);
            for (auto& command : fromSplitter) {
                ASSERT_EQ(command.front(), "f");
                // The shell printed only the arguments, so the name f is taken off before the
                // lists are compared.
                command.erase(command.begin());
            }
            EXPECT_EQ(fromSplitter, fromShell);
        }
    }
}

// Each line in a login shell's start-up file: the folders it adds to the shell's PATH are exactly
// the entries the reader finds (with "$HOME", "${HOME}" and "~" spelled out, and the existing
// PATH left out).
TEST(ShellProfilesRealShells, PathReaderAgreesWithTheShells) {
    struct Case {
        std::string line;
        // In zsh the array path is tied to PATH, while in bash it is an ordinary variable and
        // these lines would add nothing.
        bool zshOnly;
    };
    // The env line sets PATH for one command only and the "#" line is a comment, so for both the
    // shell and the reader must come up with no folders.
    const Case cases[] = {
        {R"(export PATH="/fx/a:$PATH")", false},
        {"PATH=/fx/b:/fx/c:$PATH", false},
        {"typeset -x PATH=/fx/d:$PATH", false},
        {"export PATH=/fx/e::/fx/f:$PATH", false},
        {"FOO=1 PATH=/fx/g:$PATH", false},
        {"env PATH=/fx/h true", false},
        {"export PATH=/fx/i:$PATH # PATH=/fx/q:$PATH", false},
        {"PATH=$PATH:'/fx/j k'", false},
        {R"(declare -x PATH="/fx/l:${PATH}")", false},
        {R"(export PATH="$HOME/.local/bin:$PATH")", false},
        {"PATH=~/.local/bin:$PATH", false},
        {"# export PATH=/fx/z:$PATH", false},
        {"path=(/fx/m $path)", true},
        {"path+=(/fx/n ${HOME}/bin)", true},
        {"typeset -U path=(/fx/o $path)", true},
    };
    TempDir tmp;
    const fs::path home = tmp / "home";
    for (const auto& shell : realShells) {
        SKIP_WITHOUT(shell);
        // Returns the PATH the shell ends up with, without its empty entries, since the reader
        // leaves those out too. It checks with EXPECT because ASSERT returns without a value,
        // which a lambda with a result doesn't allow.
        const auto pathAfter = [&](const std::string& startup) {
            const ProcessResult result = runLoginShell(shell, home, startup, "printf '%s' \"$PATH\"");
            EXPECT_EQ(result.exitCode, 0) << result.stderr;
            Words entries;
            std::string_view rest = result.stdout;
            while (true) {
                const auto colon = rest.find(':');
                // On the last entry colon is npos and substr takes the whole rest, so that entry
                // is stored before the loop ends. "/a::/b" gives /a and /b.
                if (!rest.substr(0, colon).empty()) entries.emplace_back(rest.substr(0, colon));
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
            return entries;
        };
        // Taken with an empty start-up file, so that folders set by the environment or by the
        // system's own start-up files don't count as added by a line.
        const Words before = pathAfter("");
        const std::set<std::string> existing(before.begin(), before.end());
        for (const auto& c : cases) {
            if (c.zshOnly && std::string(shell.name) != "zsh") continue;
            SCOPED_TRACE(std::string(shell.name) + ": " + c.line);
            Words added;
            for (const auto& entry : pathAfter(c.line + "\n"))
                if (!existing.count(entry)) added.push_back(entry);

            Words read;
            for (auto entry : ShellProfiles::pathEntries(c.line)) {
                if (entry == "$PATH" || entry == "${PATH}" || entry == "$path") continue;
                // Spells out the home as the shell does: "$HOME/.local/bin" becomes the temporary
                // home followed by "/.local/bin". The "/" is part of the test, so a longer name
                // such as $HOMEX isn't taken for $HOME.
                for (const std::string prefix : {"${HOME}", "$HOME", "~"}) {
                    if (entry.starts_with(prefix + "/")) {
                        entry = home.string() + entry.substr(prefix.size());
                        break;
                    }
                }
                read.push_back(entry);
            }
            // Compares the order as well as the folders: both lists keep the order in which the
            // line names them.
            EXPECT_EQ(read, added);
        }
    }
}

}  // namespace
}  // namespace zumbrel
