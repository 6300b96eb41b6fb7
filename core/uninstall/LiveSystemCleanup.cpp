/*
 * Carries out the uninstall steps that touch the user's system: login item, Automation permission,
 * Trash, desktop entry with its icons, preferences and caches. Locations derives the paths from
 * four base folders, and every overridden step calls refuseGuardedHome before it changes anything.
 * Failed file removals surface as FileSystemError, while refusals and unsuccessful child processes
 * surface as SystemCleanupError. The login-item step is a stored callable, built by one of the two
 * static factories or supplied by the owner.
 */
#include "core/uninstall/LiveSystemCleanup.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/platform/BaseFolders.hpp"
#include "core/platform/BundleLayout.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/Preferences.hpp"
#include "core/platform/Trash.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// Gives an empty string for empty or all-blank input, which cliLoginItem relies on to choose its
// fallback message.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    // Both ends are inclusive, hence the + 1: for "  ab\n" first is 2 and last is 3, so two
    // characters are kept.
    return std::string(text.substr(first, last - first + 1));
}

// The path with its links resolved as far as it exists, for comparing two spellings of a folder.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return path.lexically_normal();
    // A path spelled with a trailing slash can end in an empty component; taking the parent drops
    // it, so "/x/y/" and "/x/y" compare equal and isWithin sees no extra part.
    if (result.has_filename()) return result;
    return result.parent_path();
}

// Whether `inner` is `outer` or lies inside it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, so /home/ann2 is not inside /home/ann although the text starts
    // the same. Both paths must already be resolved, since ".." and links are not interpreted
    // here.
    auto innerPart = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
        if (innerPart == inner.end() || *innerPart != *outerPart) return false;
    }
    return true;
}

// Removes a folder and what it holds when anything is at the path; links inside are removed, never
// followed.
void removeIfPresent(const fs::path& path) {
    // The check looks at the link itself, so a dangling link still counts as something to remove.
    if (!files::lstatOf(path)) return;
    std::error_code error;
    fs::remove_all(path, error);
    if (error) throw FileSystemError("remove", path, error.value());
}

}  // namespace

LiveSystemCleanup::Locations LiveSystemCleanup::Locations::of(const fs::path& home,
                                                              const std::map<std::string, std::string>& environment) {
    return Locations{
        home,
        baseFolder(environment, "XDG_CONFIG_HOME", home / ".config"),
        baseFolder(environment, "XDG_CACHE_HOME", home / ".cache"),
        baseFolder(environment, "XDG_DATA_HOME", home / ".local" / "share"),
    };
}

LiveSystemCleanup::Locations LiveSystemCleanup::Locations::ofProcess(const fs::path& home) {
    std::map<std::string, std::string> environment;
    // An unset variable is left out of the map rather than stored as empty, so `of` falls back to
    // the default under the home folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        if (const char* value = std::getenv(name)) environment.emplace(name, value);
    }
    return of(home, environment);
}

fs::path LiveSystemCleanup::Locations::autostartFile() const {
    return configHome / "autostart" / (std::string(bundleID) + ".desktop");
}

fs::path LiveSystemCleanup::Locations::preferencesFolder() const {
    // The folder the preferences store itself uses, for the same base folder.
    const std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", configHome.string()}};
    // Asking the store for its file keeps this path in step with where preferences are really
    // written; callers then remove that file's whole parent folder.
    return Preferences::forApp(environment, RealUser{home, {}, {}}).file().parent_path();
}

fs::path LiveSystemCleanup::Locations::cacheFolder() const {
    return cacheHome / bundleID;
}

fs::path LiveSystemCleanup::Locations::trash() const {
    return dataHome / "Trash";
}

fs::path LiveSystemCleanup::Locations::desktopEntry() const {
    return dataHome / "applications" / (std::string(bundleID) + ".desktop");
}

fs::path LiveSystemCleanup::Locations::iconTheme() const {
    return dataHome / "icons" / "hicolor";
}

std::vector<fs::path> LiveSystemCleanup::Locations::appIcons() const {
    const fs::path theme = iconTheme();
    std::vector<fs::path> icons;
    std::error_code error;
    fs::directory_iterator sizes(theme, error);
    // No icon theme means no icons to remove; any other failure to open it is an error.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return icons;
    if (error) throw FileSystemError("list", theme, error.value());
    // A failed increment turns the iterator into the end iterator, so the loop stops normally and
    // the error is only seen by the check after it. Without that check a half-read theme would
    // pass for a complete list.
    for (; sizes != fs::directory_iterator(); sizes.increment(error)) {
        for (const char* ending : {".png", ".svg"}) {
            const fs::path icon = sizes->path() / "apps" / (std::string(bundleID) + ending);
            if (files::lstatOf(icon)) icons.push_back(icon);
        }
    }
    if (error) throw FileSystemError("list", theme, error.value());
    return icons;
}

LiveSystemCleanup::LiveSystemCleanup(Locations locations, std::shared_ptr<ProcessRunner> runner,
                                     LoginItemAction loginItem, std::optional<fs::path> guardedHome, Clock clock)
    : locations_(std::move(locations)),
      runner_(std::move(runner)),
      loginItem_(std::move(loginItem)),
      guardedHome_(std::move(guardedHome)),
      clock_(std::move(clock)) {}

// Checks the four base folders first, whatever the operation, then the item if there is one.
// Without a guarded home it allows everything.
void LiveSystemCleanup::refuseGuardedHome(const std::optional<fs::path>& item) const {
    if (!guardedHome_) return;
    const fs::path guarded = resolved(*guardedHome_);
    const auto refuse = [&](const fs::path& location) {
        throw SystemCleanupError::failed("Refused to clean up " + location.string() + ": it belongs to " +
                                         guarded.string() +
                                         ", the home folder this clean-up was told to leave alone. Nothing was "
                                         "changed.");
    };
    const std::pair<fs::path, fs::path> pairs[] = {
        {locations_.home, guarded},
        {locations_.configHome, guarded / ".config"},
        {locations_.cacheHome, guarded / ".cache"},
        {locations_.dataHome, guarded / ".local" / "share"},
    };
    for (const auto& [location, protectedLocation] : pairs) {
        // Tests equality, not containment: with /home/ann guarded, a temporary home at
        // /home/ann/tmp/t passes, while /home/ann itself is refused under any spelling that
        // resolves to it.
        if (resolved(location) == resolved(protectedLocation)) refuse(location);
    }
    if (item) {
        // The guarded home itself or a folder that holds it; or anything inside it, unless it lies
        // in the home this clean-up works on (a temporary home may sit inside the guarded one).
        const fs::path target = resolved(*item);
        if (isWithin(guarded, target)) refuse(*item);
        // With /home/ann guarded and /home/ann/tmp/t as the working home, /home/ann/tmp/t/App is
        // allowed and /home/ann/App is refused. The line above has already refused /home, which
        // holds the guarded folder.
        if (isWithin(target, guarded) && !isWithin(target, resolved(locations_.home))) refuse(*item);
    }
}

void LiveSystemCleanup::unregisterLoginItem() {
    refuseGuardedHome();
    // An empty action means there is nothing to turn off, and the step succeeds.
    if (loginItem_) loginItem_();
}

void LiveSystemCleanup::resetAutomation() {
    refuseGuardedHome();
#if defined(__APPLE__)
    ProcessSpec spec;
    spec.executable = "/usr/bin/tccutil";
    spec.arguments = {"reset", "AppleEvents", std::string(bundleID)};
    spec.timeout = std::chrono::seconds(15);
    checkAutomationReset(runner_->run(spec));
#endif
}

void LiveSystemCleanup::moveToTrash(const fs::path& item) {
    // The item is passed along because it may lie outside the base folders, which are all the
    // plain check covers.
    refuseGuardedHome(item);
    Trash::move(item, locations_.trash(), clock_());
}

void LiveSystemCleanup::removeDesktopEntry(const fs::path& entry) {
    refuseGuardedHome(entry);
    // An entry already gone counts as removed, so a clean-up that failed on an icon can be
    // repeated: the second run gets past this line and goes on with the icons still there.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) throw FileSystemError("remove", entry, errno);
    // Not before: an entry that stays keeps the icon it names.
    for (const fs::path& icon : locations_.appIcons()) {
        // An icon may vanish between the listing and this call, which is no failure either.
        if (::unlink(icon.c_str()) != 0 && errno != ENOENT) throw FileSystemError("remove", icon, errno);
    }
}

void LiveSystemCleanup::clearPreferences() {
    refuseGuardedHome();
    removePreferencesFile(locations_);
}

void LiveSystemCleanup::removeCaches() {
    refuseGuardedHome();
    removeIfPresent(locations_.cacheFolder());
}

// Being static, it knows no guarded home; clearPreferences makes that check before calling it.
// Despite the name, the whole folder goes.
void LiveSystemCleanup::removePreferencesFile(const Locations& locations) {
    removeIfPresent(locations.preferencesFolder());
}

LiveSystemCleanup::LoginItemAction LiveSystemCleanup::autostartLoginItem(fs::path autostartFile) {
    // The action owns its copy of the path because it runs after this function has returned.
    return [file = std::move(autostartFile)] {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw FileSystemError("remove", file, errno);
    };
}

LiveSystemCleanup::LoginItemAction LiveSystemCleanup::cliLoginItem(std::optional<fs::path> app,
                                                                   std::shared_ptr<ProcessRunner> runner,
                                                                   const std::map<std::string, std::string>& environment,
                                                                   SystemWords words) {
    std::map<std::string, std::string> appEnvironment;
    // A relative value is dropped, matching how Locations treats it, so the app and the helper
    // agree on the folder.
    if (const auto config = environment.find("XDG_CONFIG_HOME");
        config != environment.end() && fs::path(config->second).is_absolute()) {
        appEnvironment.insert(*config);
    }
    // Without an app the user turns it off by hand: where depends on the system.
    std::string byHand = "turn it off in System Settings \u2192 General \u2192 Login Items";
    if (!words.macOS) {
        const auto config = appEnvironment.find("XDG_CONFIG_HOME");
        // The "~" stays literal, since this path is only shown to the user: by default it reads
        // ~/.config/autostart/com.quillspur.zumbrel.desktop.
        const fs::path configHome = config != appEnvironment.end() ? fs::path(config->second) : fs::path("~/.config");
        byHand = "delete its autostart entry, " + Locations{"~", configHome, {}, {}}.autostartFile().string();
    }
    return [app = std::move(app), runner = std::move(runner), appEnvironment = std::move(appEnvironment),
            byHand = std::move(byHand)] {
        // A missing app is reported when the action runs, not when it is built, so the other
        // clean-up steps can still be set up.
        if (!app) throw SystemCleanupError::failed("no Zumbrel.app to ask; " + byHand);
        ProcessSpec spec;
        spec.executable = BundleLayout::app(*app);
        spec.arguments = {"--unregister-login-item"};
        spec.environment = appEnvironment;
        spec.timeout = std::chrono::seconds(30);
        const ProcessResult result = runner->run(spec);
        // Exit status 0 alone isn't enough: a run that hit the time limit is a failure whatever
        // status it carries.
        if (result.exitCode == 0 && !result.timedOut) return;
        std::string text = trimmed(result.stderrText());
        if (text.empty())
            text = "Zumbrel couldn't turn off Open at Login (exit " + std::to_string(result.exitCode) + ")";
        throw SystemCleanupError::failed(std::move(text));
    };
}

void LiveSystemCleanup::checkAutomationReset(const ProcessResult& result) {
    // Success is decided by the status first, so anything tccutil prints alongside status 0 is
    // ignored.
    if (result.exitCode == 0) return;
    const std::string errorText = result.stderrText();
    // Launch Services' "application not found": nothing was ever granted.
    if (errorText.find("-10814") != std::string::npos) return;
    throw SystemCleanupError::failed("tccutil ended with exit status " + std::to_string(result.exitCode) + ": " +
                                     trimmed(errorText));
}

}  // namespace zumbrel
