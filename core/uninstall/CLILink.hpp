#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/platform/RealUser.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/uninstall/CLILinkError.hpp"
#include "core/uninstall/CLIPathLog.hpp"

namespace zumbrel {

// The symbolic link that puts the command-line helper on the user's PATH (by default
// ~/.local/bin/zumbrel, pointing at <app>/Contents/Helpers/zumbrel).
//
// The link's path is shared with other copies of Zumbrel, the command-line helper and other
// programs that may own a `zumbrel` of their own, so every operation follows three rules: a
// folder there is never replaced or removed; something that is not Zumbrel's is replaced only when
// the caller asks for it, kept beside the link under a backup name rather than deleted, and never
// removed; every change of the path is one rename, and an item that shows up at the path while an
// operation runs is never destroyed (the new link is exchanged with what is there, and what comes
// out is checked against what was judged before it is let go).
//
// A plain value: it caches nothing and every query looks at the file system afresh. Takes no lock.
struct CLILink {
    // What is at the link's path.
    struct Status {
        enum class Kind {
            absent,   // nothing
            linked,   // a link that resolves to this app's helper (`bundled`)
            stale,    // a link to another copy's helper; `text` is its target path
            foreign,  // anything else but a folder; `text` is a link's target path or "a file"
            folder,   // a folder
        };
        Kind kind = Kind::absent;
        std::string text;

        static Status absent() { return {Kind::absent, {}}; }
        static Status linked() { return {Kind::linked, {}}; }
        static Status stale(std::string target) { return {Kind::stale, std::move(target)}; }
        static Status foreign(std::string detail) { return {Kind::foreign, std::move(detail)}; }
        static Status folder() { return {Kind::folder, {}}; }

        bool operator==(const Status&) const = default;
    };

    // What `install` did with an item it replaced.
    struct Installed {
        // Where the replaced item now is, beside the link; none when nothing of someone else's was
        // replaced (a stale link of another copy of Zumbrel is deleted).
        std::optional<std::filesystem::path> backup;

        // "What was at <link> wasn't deleted: it's now at <backup>."; none without a backup.
        std::optional<std::string> note(const std::filesystem::path& link) const;

        bool operator==(const Installed&) const = default;
    };

    static constexpr std::string_view linkUnderHome = ".local/bin/zumbrel";
    static constexpr std::string_view installingPrefix = ".zumbrel-link-";
    static constexpr std::string_view removingPrefix = ".zumbrel-removing-";
    static constexpr std::string_view fileDetail = "a file";
    static constexpr std::string_view appearedDetail = "it appeared while installing";
    // Added to the link's name for the backup of a replaced item; "-2", "-3", … follow when taken.
    static constexpr std::string_view backupSuffix = ".before-zumbrel";

    // Where the link lives.
    std::filesystem::path link;
    // The helper inside the running app.
    std::filesystem::path bundled;
    // Runs on the caller's thread just before the step that changes the link's path (create,
    // exchange, move aside). Does nothing unless set.
    std::function<void()> beforeRemoving;

    CLILink(std::filesystem::path link, std::filesystem::path bundled);

    // <home>/.local/bin/zumbrel.
    static std::filesystem::path defaultLink(const std::filesystem::path& home);
    // Whether the path is a helper inside a bundle: it ends with ".app/Contents/Helpers/zumbrel"
    // (text only, nothing resolved).
    static bool isBundledCLI(std::string_view path);

    // Never fails: what cannot be read counts as no link, then as absent or "a file".
    Status status() const;
    // The link's target as an absolute path (a relative target is taken from the link's folder,
    // "." and ".." removed without looking at the disk); none when the path is not a readable
    // symbolic link.
    std::optional<std::string> destination() const;

    // Makes `link` a symbolic link to `bundled`, creating its folder when needed. Nothing is changed
    // when it already is one. A stale link is replaced; a foreign item only when `replacing`, and it
    // is then kept under a free backup name beside the link (see `Installed`). Throws CLILinkError
    // (notBundled, folder, foreign, movedAside), FileSystemError for a failed system call (naming
    // the link's path) or for the folder that cannot be created.
    Installed install(bool replacing) const;

    // Removes `link` when it is a link to a Zumbrel helper; nothing there is no error. Throws
    // CLILinkError (notOurs, folder, movedAside) or FileSystemError.
    void remove() const;

    // "zumbrel" when `found` resolves to the same file as `bundled`, else `bundled`'s path; no
    // `found` gives `bundled`'s path.
    static std::string commandName(const std::optional<std::filesystem::path>& found,
                                   const std::filesystem::path& bundled);

    // The command to show the user: "zumbrel" when a new login shell of `user` runs this app's
    // helper under that name, else `bundled`'s path. Cheapest source first: the link must be
    // `linked`; then the helper's recorded observation while the start-up files are unchanged; then
    // `user`'s login shell; then a start-up file line that puts the link's folder on PATH. Never
    // throws; `stop` ends a running login shell early.
    std::string commandName(ProcessRunner& runner, const RealUser& user,
                            const std::optional<CLIPathLog::Observation>& observed, std::stop_token stop = {}) const;

private:
    struct Observed;
    Observed observe(const std::filesystem::path& path) const;
    std::optional<std::filesystem::path> keepAside(const std::filesystem::path& moved) const;
    void unlinkItem() const;
};

}  // namespace zumbrel
