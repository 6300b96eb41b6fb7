#pragma once

#include <filesystem>

namespace zumbrel {

// What uninstalling changes outside Zumbrel's own folders, one operation per step. The uninstall run
// sees only this interface; LiveSystemCleanup does the work, tests put their own in its place. Each
// operation blocks until it is done and reports its first failure by throwing; nothing is retried.
class SystemCleanup {
public:
    virtual ~SystemCleanup() = default;

    // Turns off Open at Login.
    virtual void unregisterLoginItem() = 0;
    // Resets the app's Automation (Apple events) permission.
    virtual void resetAutomation() = 0;
    // Moves the item to the user's Trash.
    virtual void moveToTrash(const std::filesystem::path& item) = 0;
    // Deletes the desktop entry that lists the installed app in the desktop's launcher (a link is
    // removed, not followed); nothing there is no failure.
    virtual void removeDesktopEntry(const std::filesystem::path& entry) = 0;
    // Removes the app's stored preferences.
    virtual void clearPreferences() = 0;
    // Removes the app's caches.
    virtual void removeCaches() = 0;
};

}  // namespace zumbrel
