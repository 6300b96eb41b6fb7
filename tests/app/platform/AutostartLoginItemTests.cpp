/*
 * Checks that turning Open at Login on and off writes, judges and removes a desktop entry in the
 * autostart folder correctly, both through the item itself and through the command-line switch
 * that unregisters it. Every test works in a temporary home, so the real autostart folder isn't
 * touched. The Exec line is verified from both sides: its exact bytes, and what a small
 * independent reader makes of them. That reader takes the steps in a fixed order: find the key in
 * its group, undo the string escapes, then split and unquote the arguments. Failures are compared
 * as whole messages, so a change of wording in the app shows up here.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/AutostartLoginItem.hpp"
#include "app/platform/LoginItemEntry.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/RealUser.hpp"
#include "support/InChild.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

constexpr std::string_view entryName = "com.quillspur.zumbrel.desktop";
// The entry as error messages show it: a path inside the home folder is shortened to "~". It has
// to match `entryName` and the folder used in `AutostartHome`.
const std::string shownEntry = "~/.config/autostart/com.quillspur.zumbrel.desktop";

// A string value as desktop-entry readers take it: "\s", "\n", "\t", "\r" and "\\" stand for
// their characters, and any other backslash makes the value invalid.
std::optional<std::string> stringValue(std::string_view raw) {
    // This is the outer of two layers of escaping. An Exec value holding \\" comes out of here as
    // \", and `execArguments` then turns that into a plain quote.
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        // Steps onto the character after the backslash; a value that ends in a lone backslash has
        // none and is invalid.
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            // Catches an Exec value escaped for quoting alone: \" or \$ with a single backslash is
            // no string escape, so the whole value is refused.
            default: return std::nullopt;
        }
    }
    return value;
}

// The program and arguments of an Exec value, split and unquoted as desktop-entry readers do:
// arguments are separated by spaces; a quoted argument is enclosed in double quotes, inside which
// a backslash escapes '"', '`', '$' or '\' and nothing else; "%%" is a percent sign and any other
// '%' a field code (refused here); an unquoted argument holds no reserved character.
std::optional<Strings> execArguments(std::string_view exec) {
    // The space is missing here because it ends an unquoted argument, and '%' because it is
    // handled before this list is consulted.
    constexpr std::string_view reserved = "\t\n\"'\\><~|&;$*?#()`";
    Strings arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        // Quoting is decided by the first character alone. A quote further on in an unquoted
        // argument, as in a"b, is a reserved character and is refused.
        const bool quoted = exec[i] == '"';
        if (quoted) ++i;
        // The loop has no end condition because the end of the text means two things: it completes
        // an unquoted argument, but leaves a quoted one unclosed and so invalid.
        for (;; ++i) {
            if (i == exec.size()) {
                if (quoted) return std::nullopt;
                break;
            }
            const char c = exec[i];
            if (!quoted && c == ' ') break;
            if (quoted && c == '"') {
                ++i;
                // A closing quote must be followed by a space or the end, so "a"b is refused and
                // not read as ab.
                if (i < exec.size() && exec[i] != ' ') return std::nullopt;
                break;
            }
            // Comes before the backslash and reserved checks, so percent signs follow the same
            // rule inside and outside quotes: 100%% gives 100%, while %u or a final single % is
            // refused.
            if (c == '%') {
                if (++i == exec.size() || exec[i] != '%') return std::nullopt;
                argument += '%';
            } else if (quoted && c == '\\') {
                if (++i == exec.size() || std::string_view("\"`$\\").find(exec[i]) == std::string_view::npos)
                    return std::nullopt;
                argument += exec[i];
            } else if (!quoted && reserved.find(c) != std::string_view::npos) {
                return std::nullopt;
            } else {
                argument += c;
            }
        }
        // Reached for an empty quoted argument too, so "" counts as one empty argument and isn't
        // dropped.
        arguments.push_back(argument);
    }
    return arguments;
}

// What a session would start for the entry: the Exec key of its [Desktop Entry] group, read and
// split; none when there is no such key or it can't be read.
std::optional<Strings> startedBy(const std::string& entry) {
    std::istringstream lines(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        // Any group header decides anew, so an Exec key before the main group or in a later one,
        // such as an action's, is passed over.
        if (line.starts_with("[")) inMainGroup = line == "[Desktop Entry]";
        if (inMainGroup && line.starts_with("Exec=")) {
            // Drops the five characters of "Exec=". The first such key in the group decides, even
            // when its value turns out to be unreadable.
            const auto value = stringValue(std::string_view(line).substr(5));
            return value ? execArguments(*value) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Gives the message of the `Error` that `body` throws, or "no error" when it returns normally, so
// a missing failure shows up as a text mismatch. Other exceptions pass through and fail the test.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// A fresh home folder for one case. Members are initialised in the order declared, and `home` and
// `entry` are each built from the one before, so the order must stay.
struct AutostartHome {
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path entry = home / ".config" / "autostart" / std::string(entryName);

    AutostartHome() { fs::create_directories(home); }
    // Builds a new item on each call, with an empty environment. A status read after a
    // registration therefore comes from the file and not from anything an earlier item remembered.
    AutostartLoginItem item(const fs::path& executable = "/opt/Zumbrel.app/Contents/MacOS/Zumbrel") const {
        return AutostartLoginItem(home, {}, executable);
    }
    // Lists the names in the autostart folder, which reveals leftovers such as temporary files.
    // The folder must exist, as the iterator throws otherwise.
    Strings autostartFolder() const {
        Strings names;
        for (const auto& e : fs::directory_iterator(entry.parent_path())) names.push_back(e.path().filename());
        return names;
    }
};

// An existing entry counts as enabled unless its main group turns it off; several enabled rows
// have no Exec key at all. The handwritten row mixes CRLF line ends with spaces and a tab around
// the key and value, and must still be understood.
TEST(AutostartLoginItem, EnabledWhileTheEntryStartsAtLogin) {
    const struct {
        std::optional<std::string> entry;  // none: no file
        LoginItemStatus status;
    } cases[] = {
        {std::nullopt, LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nType=Application\nExec=/opt/z\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"# written by hand\n[Desktop Entry]\r\n  Hidden =\ttrue  \r\nExec=/opt/z\r\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = 0\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        // Only the [Desktop Entry] group counts.
        {"[Desktop Entry]\nExec=/opt/z\n[Desktop Action quit]\nHidden=true\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::enabled},
        {"Hidden=true\n[Desktop Entry]\nExec=/opt/z\n", LoginItemStatus::enabled},
        {"[Desktop Entry Extra]\nHidden=true\n", LoginItemStatus::enabled},
        // Other keys, comments and the last of a repeated key.
        {"[Desktop Entry]\n#Hidden=true\nHidden[de]=true\nX-Hidden=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nHidden=false\nHidden=true\n", LoginItemStatus::notRegistered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.value_or("(none)"));
        // A new home for each row, so the row without a file really starts with none.
        AutostartHome h;
        if (c.entry) writeFile(h.entry, *c.entry);
        EXPECT_EQ(h.item().status(), c.status);
    }

    // Something other than a file at the entry's place is not an entry.
    AutostartHome h;
    fs::create_directories(h.entry);
    EXPECT_EQ(h.item().status(), LoginItemStatus::notRegistered);
}

TEST(AutostartLoginItem, RegisteringWritesAnEntryThatStartsTheApp) {
    AutostartHome h;
    h.item().registerItem();
    // Compared byte for byte, so the order of the keys and the final newline are part of what is
    // expected.
    EXPECT_EQ(readFile(h.entry),
              "[Desktop Entry]\nType=Application\nName=Zumbrel\nExec=\"/opt/Zumbrel.app/Contents/MacOS/Zumbrel\"\n");
    EXPECT_EQ(h.item().status(), LoginItemStatus::enabled);

    // An entry turned off by hand is replaced whole, and nothing else is left in the folder.
    writeFile(h.entry, "[Desktop Entry]\nHidden=true\n");
    h.item().registerItem();
    EXPECT_EQ(h.item().status(), LoginItemStatus::enabled);
    EXPECT_EQ(h.autostartFolder(), Strings{std::string(entryName)});

    h.item().unregisterItem();
    EXPECT_FALSE(fs::exists(h.entry));
    EXPECT_EQ(h.item().status(), LoginItemStatus::notRegistered);
    // Unregistering twice is no error: first with just the entry gone, then with the whole .config
    // folder gone.
    EXPECT_NO_THROW(h.item().unregisterItem());
    fs::remove_all(h.home / ".config");
    EXPECT_NO_THROW(h.item().unregisterItem());
}

TEST(AutostartLoginItem, TheEntryLivesInAnAbsoluteXDGConfigHome) {
    AutostartHome h;
    const fs::path config = h.tmp / "xdg-config";
    AutostartLoginItem custom(h.home, {{"XDG_CONFIG_HOME", config.string()}}, "/opt/z");
    EXPECT_EQ(custom.file(), config / "autostart" / std::string(entryName));
    custom.registerItem();
    EXPECT_EQ(custom.status(), LoginItemStatus::enabled);
    EXPECT_FALSE(fs::exists(h.entry));

    // A relative XDG_CONFIG_HOME is ignored, and the entry falls back to .config in the home
    // folder.
    EXPECT_EQ(AutostartLoginItem(h.home, {{"XDG_CONFIG_HOME", "relative"}}, "/opt/z").file(), h.entry);
}

// Each path is escaped twice, first for quoting and then as a string value. A quote becomes \" and
// then \\", and a single backslash becomes two and then four. Percent signs are doubled, since one
// alone would start a field code.
TEST(AutostartLoginItem, ExecNamesTheAppWhateverItsPathHolds) {
    const struct {
        std::string path;
        std::string exec;  // as written in the file
    } cases[] = {
        {"/opt/My Apps/Zumbrel", R"("/opt/My Apps/Zumbrel")"},
        {R"(/opt/say "hi"/Zumbrel)", R"("/opt/say \\"hi\\"/Zumbrel")"},
        {R"(/opt/back\slash/Zumbrel)", R"("/opt/back\\\\slash/Zumbrel")"},
        {"/opt/$HOME/Zumbrel", R"("/opt/\\$HOME/Zumbrel")"},
        {"/opt/100%/Zumbrel %u", R"("/opt/100%%/Zumbrel %%u")"},
        {"/opt/`id`/Zumbrel", R"("/opt/\\`id\\`/Zumbrel")"},
        {"/opt/it's ~#;&|<>*?()/Zumbrel", R"("/opt/it's ~#;&|<>*?()/Zumbrel")"},
        {"/opt/Z\u00fcmbrel \u2713/Zumbrel", "\"/opt/Z\u00fcmbrel \u2713/Zumbrel\""},
        {R"(/opt/"$`\%\s/Zumbrel)", R"("/opt/\\"\\$\\`\\\\%%\\\\s/Zumbrel")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AutostartHome h;
        h.item(c.path).registerItem();
        const std::string entry = readFile(h.entry);
        // The newlines on both sides make this match the whole line, so nothing may precede or
        // follow the expected value.
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
        // The round trip must give exactly one argument, the path itself. A path split at its
        // spaces, or one that can't be read back, fails here.
        EXPECT_EQ(startedBy(entry), Strings{c.path});
    }
}

// A line break in the path would end the Exec line and let the rest be read as keys: the second
// row would add a Hidden=true of its own. U+0085 takes two bytes in UTF-8, so it is found as a
// character and not by looking for bytes below 0x20.
TEST(AutostartLoginItem, RefusesAPathAnEntryCannotName) {
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/opt/new\nline/Zumbrel", "the app's path holds a control character"},
        {"/opt/Zumbrel\n[Desktop Entry]\nHidden=true", "the app's path holds a control character"},
        {"/opt/tab\t/Zumbrel", "the app's path holds a control character"},
        {"/opt/del\x7f/Zumbrel", "the app's path holds a control character"},
        {"/opt/next\u0085line/Zumbrel", "the app's path holds a control character"},
        {"/opt/\xff\xfe/Zumbrel", "the app's path isn't valid UTF-8"},
        {"Zumbrel", "the app's path isn't absolute"},
        {"", "the app's path isn't absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AutostartHome h;
        EXPECT_EQ(failure([&] { h.item(c.path).registerItem(); }),
                  "Couldn't write the autostart entry " + shownEntry + ": " + c.reason + ".");
        // The refusal must come before anything appears at the entry's place.
        EXPECT_FALSE(fs::exists(h.entry));
    }
}

TEST(AutostartLoginItem, FailuresNameTheEntryAndTheSystemsReason) {
    {
        // A file where the autostart folder belongs.
        AutostartHome h;
        writeFile(h.entry.parent_path(), "not a folder");
        EXPECT_EQ(failure([&] { h.item().registerItem(); }),
                  "Couldn't write the autostart entry " + shownEntry + ": Not a directory.");
    }
    {
        // A folder at the entry's place: it is neither replaced nor removed, and no temporary
        // file stays behind.
        AutostartHome h;
        // The file inside makes the folder non-empty, and its survival at the end shows that
        // neither call cleared the folder away.
        writeFile(h.entry / "inside", "x");
        EXPECT_EQ(failure([&] { h.item().registerItem(); }),
                  "Couldn't write the autostart entry " + shownEntry + ": Is a directory.");
        EXPECT_EQ(h.autostartFolder(), Strings{std::string(entryName)});
        EXPECT_EQ(failure([&] { h.item().unregisterItem(); }),
                  "Couldn't remove the autostart entry " + shownEntry + ": Is a directory.");
        EXPECT_TRUE(fs::exists(h.entry / "inside"));
    }
    {
        // Outside the home folder the path is shown in full.
        AutostartHome h;
        const fs::path config = h.tmp / "xdg-config";
        writeFile(config / "autostart", "not a folder");
        AutostartLoginItem custom(h.home, {{"XDG_CONFIG_HOME", config.string()}}, "/opt/z");
        EXPECT_EQ(failure([&] { custom.registerItem(); }),
                  "Couldn't write the autostart entry " + custom.file().string() + ": Not a directory.");
    }
}

// The entry function's outcome as "<exit status or none>|<what it wrote to standard error>".
std::string unregisterOutcome(const Strings& arguments, const fs::path& home,
                              const std::map<std::string, std::string>& environment = {}) {
    // `argv` needs writable characters, so the arguments are copied. The pointers lead into these
    // strings, which must stay unchanged and alive until the call returns.
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    // Ends the list with a null pointer as `main` receives it; the count passed below leaves it
    // out.
    argv.push_back(nullptr);
    std::ostringstream errors;
    const auto status = unregisterLoginItemIfAsked(static_cast<int>(arguments.size()), argv.data(),
                                                   RealUser{home, "/bin/sh", "ann"}, environment, errors);
    return (status ? std::to_string(*status) : "none") + "|" + errors.str();
}

TEST(LoginItemEntry, TurnsOpenAtLoginOffOnlyWhenAsked) {
    // The switch is recognised at any position after the program name, and other arguments beside
    // it don't matter.
    const Strings asked[] = {
        {"Zumbrel", "--unregister-login-item"},
        {"Zumbrel", "--unregister-login-item", "-psn_0"},
        {"Zumbrel", "--verbose", "--unregister-login-item"},
    };
    // Only the exact spelling counts: a value, other capitals, a single dash or a leading space
    // each make it a different argument, and the entry stays.
    const Strings notAsked[] = {
        {"Zumbrel"},
        {"Zumbrel", "--unregister-login-item=yes"},
        {"Zumbrel", "--Unregister-Login-Item"},
        {"Zumbrel", "-unregister-login-item"},
        {"Zumbrel", " --unregister-login-item"},
    };
    const std::string registered = "[Desktop Entry]\nType=Application\nExec=/opt/z\n";
    const std::string turnedOff = "[Desktop Entry]\nExec=/opt/z\nHidden=true\n";

    for (const auto& arguments : asked) {
        SCOPED_TRACE(arguments.back());
        AutostartHome h;
        // Nothing registered: nothing to do, nothing said.
        EXPECT_EQ(unregisterOutcome(arguments, h.home), "0|");
        EXPECT_FALSE(fs::exists(h.entry));
        // An entry that is already turned off has nothing to unregister, so it must keep its
        // contents and the outcome is still success.
        writeFile(h.entry, turnedOff);
        EXPECT_EQ(unregisterOutcome(arguments, h.home), "0|");
        EXPECT_EQ(readFile(h.entry), turnedOff);

        writeFile(h.entry, registered);
        EXPECT_EQ(unregisterOutcome(arguments, h.home), "0|");
        EXPECT_FALSE(fs::exists(h.entry));
    }
    for (const auto& arguments : notAsked) {
        SCOPED_TRACE(arguments.back());
        AutostartHome h;
        writeFile(h.entry, registered);
        EXPECT_EQ(unregisterOutcome(arguments, h.home), "none|");
        EXPECT_EQ(readFile(h.entry), registered);
    }

    // The entry under an absolute XDG_CONFIG_HOME; a relative one means the home's .config.
    AutostartHome h;
    const fs::path custom = h.tmp / "xdg-config" / "autostart" / std::string(entryName);
    writeFile(custom, registered);
    writeFile(h.entry, registered);
    // The relative value names a folder that does exist under another root, yet the home's entry
    // is the one removed. The absolute value then removes the other.
    EXPECT_EQ(unregisterOutcome(asked[0], h.home, {{"XDG_CONFIG_HOME", "xdg-config"}}), "0|");
    EXPECT_FALSE(fs::exists(h.entry));
    EXPECT_TRUE(fs::exists(custom));
    EXPECT_EQ(unregisterOutcome(asked[0], h.home, {{"XDG_CONFIG_HOME", (h.tmp / "xdg-config").string()}}), "0|");
    EXPECT_FALSE(fs::exists(custom));
}

// Deleting a file needs write permission on its folder, not on the file, so the folder is what
// this test makes unwritable for the user running the removal.
TEST(LoginItemEntry, AFailedRemovalIsOneLineOnStandardErrorAndStatusOne) {
    AutostartHome h;
    writeFile(h.entry, "[Desktop Entry]\nType=Application\nExec=/opt/z\n");
    const fs::path folder = h.entry.parent_path();
    std::optional<std::string> outcome;
    // Root isn't held back by permission bits, so taking away write permission, as the other
    // branch does, would not make the removal fail.
    if (::geteuid() == 0) {
        // Root may remove anything: the removal runs as nobody, who may read the entry (every
        // folder on the way open to others) but not change its folder.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
        // Walks from the autostart folder up to and including the temporary folder itself. With
        // 0755 nobody can pass through and read, while writing is left to the owner.
        for (fs::path path = folder; path != h.tmp.path().parent_path(); path = path.parent_path())
            fs::permissions(path, fs::perms(0755));
        fs::permissions(h.entry, fs::perms(0644));
        // Runs in a child process because giving up root can't be undone, and the tests that
        // follow still need the original user.
        outcome = testing::inChild([&] {
            // The order matters: the user ID goes last, because without root the process may no
            // longer change its groups. If a step fails, the returned text doesn't match the
            // expected outcome and the test fails with it.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                return std::string("couldn't become nobody");
            return unregisterOutcome({"Zumbrel", "--unregister-login-item"}, h.home);
        });
    } else {
        fs::permissions(folder, fs::perms(0555));
        outcome = testing::inChild([&] { return unregisterOutcome({"Zumbrel", "--unregister-login-item"}, h.home); });
        // Write permission comes back before the checks, since without it the entry couldn't be
        // deleted along with the temporary folder.
        fs::permissions(folder, fs::perms(0755));
    }
    // The item's own message is carried inside the switch's, on a single line with one newline at
    // the end, after exit status 1.
    EXPECT_EQ(outcome, "1|Couldn't turn off Open at Login: Couldn't remove the autostart entry " + shownEntry +
                           ": Permission denied.\n");
    EXPECT_TRUE(fs::exists(h.entry));
}

}  // namespace
}  // namespace zumbrel
