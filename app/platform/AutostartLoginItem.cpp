/*
 * Turns opening at login on and off through one desktop entry in the autostart folder. The entry's
 * path is fixed at construction and no on/off state is kept in memory: status() reads the file
 * again on each call, so edits made elsewhere count. registerItem() checks the app's path, builds
 * the text with execValue() and renames it into place, while unregisterItem() runs the uninstall
 * cleanup's own removal. Both turn a FileSystemError into an Error with a sentence to show.
 */
#include "app/platform/AutostartLoginItem.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/platform/Error.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/store/TemporaryName.hpp"
#include "core/support/Shell.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// An autostart entry is a few lines; anything much larger is not ours to read.
constexpr std::size_t entryLimit = 1 << 20;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    // Carriage return counts as a blank, so an entry with CRLF line ends still matches its group
    // header and values.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Why an entry cannot start `executable`; none when it can.
std::optional<std::string> unusable(std::string_view executable) {
    // The empty test must come first, since front() on an empty view is undefined.
    if (executable.empty() || executable.front() != '/') return "the app's path isn't absolute";
    if (!unicode::isValid(executable)) return "the app's path isn't valid UTF-8";
    bool control = false;
    unicode::forEachScalar(executable, [&](char32_t c) { control = control || unicode::isControl(c); });
    if (control) return "the app's path holds a control character";
    return std::nullopt;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(const fs::path& home, const std::map<std::string, std::string>& environment,
                                       fs::path executable)
    : file_(LiveSystemCleanup::Locations::of(home, environment).autostartFile()),
      home_(home),
      executable_(std::move(executable)) {}

// Starts from "on": an entry with neither key, even an empty one, starts at login.
bool AutostartLoginItem::startsAtLogin(std::string_view entry) {
    bool inMainGroup = false;
    bool hidden = false;
    bool turnedOff = false;
    while (!entry.empty()) {
        const auto end = entry.find('\n');
        const std::string_view line = trimmed(entry.substr(0, end));
        // A last line without a newline empties the view, which ends the loop.
        entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header leaves the main group, so a Hidden key under an action's group
            // doesn't count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // A key given twice counts as its last value, as desktop-entry readers take it.
        if (key == "Hidden") hidden = value == "true" || value == "1";
        if (key == "X-GNOME-Autostart-enabled") turnedOff = value == "false" || value == "0";
    }
    return !hidden && !turnedOff;
}

// Two layers of escaping in one pass: /opt/a$b is written "/opt/a\\$b". A reader first undoes the
// string escaping, giving \$, then the quoting, giving $.
std::string AutostartLoginItem::execValue(std::string_view executable) {
    std::string value = "\"";
    for (const char c : executable) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                // The quoting backslash, written "\\" as every backslash in a string value.
                value += "\\\\";
                value += c;
                break;
            case '\\':
                // Four backslashes reach the file for one in the path: quoting doubles it, and
                // string escaping doubles both again.
                value += "\\\\\\\\";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    value += '"';
    return value;
}

// An entry that yields no content counts as not registered, the same as one that is turned off.
LoginItemStatus AutostartLoginItem::status() const {
    const auto entry = files::readRegularFile(file_, entryLimit);
    return entry && startsAtLogin(*entry) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void AutostartLoginItem::registerItem() {
    const std::string shown = HomePath::abbreviate(file_.string(), home_.string());
    // Always throws, so nothing after a call to it runs.
    const auto fail = [&](const std::string& reason) {
        throw Error("Couldn't write the autostart entry " + shown + ": " + reason + ".");
    };
    // Checked before any folder or file is created, so a refused path leaves the disk as it was.
    if (const auto reason = unusable(executable_.string())) fail(*reason);

    const std::string entry = "[Desktop Entry]\nType=Application\nName=Zumbrel\nExec=" +
                              execValue(executable_.string()) + "\n";
    // Written beside the entry and renamed over it, so the session never reads half an entry;
    // no backup is kept, since anything left in the autostart folder would outlive an uninstall.
    const fs::path temporary = TemporaryName::beside(file_, ".tmp");
    try {
        // The folder must exist before the temporary file, which sits in it too.
        files::createDirectories(file_.parent_path());
        files::writeAndSync(temporary, entry);
        if (::rename(temporary.c_str(), file_.c_str()) != 0) throw FileSystemError("rename", file_, errno);
    } catch (const FileSystemError& error) {
        ::unlink(temporary.c_str());
        // The code was stored in the exception when it was thrown, so the unlink above can't
        // change the reason shown.
        fail(files::errnoText(error.code()));
    }
}

void AutostartLoginItem::unregisterItem() {
    try {
        // The first call builds the removal step for this path; the second pair of parentheses
        // runs it.
        LiveSystemCleanup::autostartLoginItem(file_)();
    } catch (const FileSystemError& error) {
        throw Error("Couldn't remove the autostart entry " + HomePath::abbreviate(file_.string(), home_.string()) +
                    ": " + files::errnoText(error.code()) + ".");
    }
}

}  // namespace zumbrel
