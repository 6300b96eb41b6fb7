#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/SystemWords.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/support/Time.hpp"
#include "core/uninstall/SystemCleanup.hpp"
#include "core/uninstall/SystemCleanupError.hpp"

namespace zumbrel {

// The system clean-up on this platform:
//   - Open at Login is the XDG autostart entry <config>/autostart/com.quillspur.zumbrel.desktop,
//     turned off by the login-item action the owner passes (the app removes the entry itself,
//     `autostartLoginItem`; the command-line helper asks the installed app, `cliLoginItem`);
//   - there is no Automation permission to reset, so that step succeeds at once;
//   - the Trash is the freedesktop.org Trash in <data>/Trash;
//   - the desktop entry `make install` writes for the installed app is
//     <data>/applications/com.quillspur.zumbrel.desktop, and the app's icon, which it names, is
//     com.quillspur.zumbrel.png or .svg in the <size>/apps folders of <data>/icons/hicolor;
//   - the preferences are the folder <config>/com.quillspur.zumbrel/ (see Preferences), the caches
//     the folder <cache>/com.quillspur.zumbrel.
// <config>, <cache> and <data> are $XDG_CONFIG_HOME, $XDG_CACHE_HOME and $XDG_DATA_HOME when they
// are absolute paths, else ~/.config, ~/.cache and ~/.local/share of the given home folder.
//
// A clean-up may be given a home folder to protect: every operation then refuses, before it
// changes anything, when it would work on that home's own locations. Tests pass the real home of
// the user running them, so a test wired to the wrong folders fails instead of clearing that
// user's own settings; the app and the helper, whose uninstall is meant for the real home, pass
// none.
//
// A plain value without mutable state: usable from any thread.
class LiveSystemCleanup final : public SystemCleanup {
public:
    using LoginItemAction = std::function<void()>;

    // The app's bundle identifier, which names its preferences, caches and desktop entries.
    static constexpr std::string_view bundleID = "com.quillspur.zumbrel";

    // Where the clean-up works.
    struct Locations {
        std::filesystem::path home;
        std::filesystem::path configHome;
        std::filesystem::path cacheHome;
        std::filesystem::path dataHome;

        // From a home folder and the XDG variables of `environment` (a relative value is ignored).
        static Locations of(const std::filesystem::path& home, const std::map<std::string, std::string>& environment);
        // The same with the XDG variables of this process.
        static Locations ofProcess(const std::filesystem::path& home);

        std::filesystem::path autostartFile() const;
        std::filesystem::path preferencesFolder() const;
        std::filesystem::path cacheFolder() const;
        std::filesystem::path trash() const;
        std::filesystem::path desktopEntry() const;
        // <data>/icons/hicolor, the icon theme the app's icon is installed into.
        std::filesystem::path iconTheme() const;
        // The app's icon files there, at every size (a link counts; what it points at doesn't).
        // Throws FileSystemError when the theme is there but can't be read.
        std::vector<std::filesystem::path> appIcons() const;

        bool operator==(const Locations&) const = default;
    };

    // `guardedHome`: a home folder whose locations this clean-up must never change (see above).
    // `clock` dates the Trash entries.
    LiveSystemCleanup(Locations locations, std::shared_ptr<ProcessRunner> runner, LoginItemAction loginItem,
                      std::optional<std::filesystem::path> guardedHome, Clock clock = systemNow);

    const Locations& locations() const { return locations_; }

    // Runs the login-item action; its error is passed on unchanged.
    void unregisterLoginItem() override;
    // Nothing to reset on this platform.
    void resetAutomation() override;
    // The freedesktop.org Trash (see Trash::move).
    void moveToTrash(const std::filesystem::path& item) override;
    // Unlinks the entry, then the app's icons (Locations::appIcons), which only the entry names;
    // FileSystemError when something is there and can't be removed.
    void removeDesktopEntry(const std::filesystem::path& entry) override;
    // Removes the preferences folder (removePreferencesFile).
    void clearPreferences() override;
    // Removes the caches folder when it exists; the removal's error is thrown.
    void removeCaches() override;

    // Removes the app's preferences folder when something is there (a link is removed, not
    // followed); throws FileSystemError when that fails.
    static void removePreferencesFile(const Locations& locations);

    // The app's own login-item action: removes the autostart entry when it exists.
    static LoginItemAction autostartLoginItem(std::filesystem::path autostartFile);

    // The command-line helper's login-item action: runs <app>/Contents/MacOS/Zumbrel with
    // "--unregister-login-item" (30 seconds) and takes exit status 0 as success. The app gets an
    // environment of its own, holding only XDG_CONFIG_HOME when `environment` (the helper's) gives
    // an absolute one: the app finds the home folder itself, but only this says which autostart
    // entry the helper's clean-up means. Fails with SystemCleanupError when there is no app to
    // ask (saying, in the system's `words`, where to turn it off by hand), or with the app's
    // trimmed standard error (or "Zumbrel couldn't turn off Open at Login (exit <status>)" when it
    // wrote none) when it exits otherwise or runs out of time; the runner's error is passed on.
    static LoginItemAction cliLoginItem(std::optional<std::filesystem::path> app, std::shared_ptr<ProcessRunner> runner,
                                        const std::map<std::string, std::string>& environment,
                                        SystemWords words = {});

    // How the macOS Automation reset (`tccutil reset AppleEvents <bundle id>`) ended: exit status 0,
    // or a failure that only says the app is unknown (-10814), is success; any other status throws
    // SystemCleanupError "tccutil ended with exit status <status>: <trimmed standard error>".
    static void checkAutomationReset(const ProcessResult& result);

private:
    // Throws when an operation would touch the guarded home's locations, or `item` is that home,
    // holds it or lies inside it (outside the home this clean-up works on).
    void refuseGuardedHome(const std::optional<std::filesystem::path>& item = std::nullopt) const;

    Locations locations_;
    std::shared_ptr<ProcessRunner> runner_;
    LoginItemAction loginItem_;
    std::optional<std::filesystem::path> guardedHome_;
    Clock clock_;
};

}  // namespace zumbrel
