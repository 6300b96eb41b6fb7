#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "app/model/LoginItemService.hpp"

namespace zumbrel {

// Open at Login on a freedesktop.org desktop: the autostart entry
// <config>/autostart/com.quillspur.zumbrel.desktop (<config> is $XDG_CONFIG_HOME when absolute,
// else ~/.config), which the session starts at login. There is nobody to approve it, so the
// status is enabled or not registered, never anything else.
class AutostartLoginItem final : public LoginItemService {
public:
    // `home` and `environment` place the entry (and abbreviate its path in error sentences);
    // `executable` is the app the entry starts, the running app's own path.
    AutostartLoginItem(const std::filesystem::path& home, const std::map<std::string, std::string>& environment,
                       std::filesystem::path executable);

    // Enabled when the entry exists and its [Desktop Entry] group neither hides it (Hidden=true)
    // nor turns it off (X-GNOME-Autostart-enabled=false); otherwise not registered.
    LoginItemStatus status() const override;
    // Writes the entry whole (a temporary file flushed and renamed into place), creating the
    // autostart folder when missing. Refuses an executable path that is not absolute, not UTF-8 or
    // holds a control character: the entry could not name it.
    void registerItem() override;
    // Removes the entry; a missing one is already off.
    void unregisterItem() override;
    // There is no settings page for autostart entries: nothing to open.
    void openLoginItemsSettings() override {}

    const std::filesystem::path& file() const { return file_; }

    // Whether an entry with these bytes starts at login (see status()).
    static bool startsAtLogin(std::string_view entry);
    // The Exec value that runs `executable` with no arguments: the path in double quotes, with
    // the desktop-entry quoting of '"', '`', '$' and '\' and '%' written "%%", then the string
    // escaping of every backslash that quoting added or kept.
    static std::string execValue(std::string_view executable);

private:
    std::filesystem::path file_;
    std::filesystem::path home_;
    std::filesystem::path executable_;
};

}  // namespace zumbrel
