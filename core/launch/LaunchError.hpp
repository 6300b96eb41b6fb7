#pragma once

#include <optional>
#include <string>

#include "core/launch/LauncherKind.hpp"
#include "core/platform/Error.hpp"

namespace zumbrel {

// Why a launch did not open. `what()` is the sentence shown to the user; every sentence names the
// terminal by its display name.
class LaunchError : public Error {
public:
    enum class Kind { notInstalled, notRunning, permissionDenied, failed, unsafeFolder };

    // "<Name> isn't installed."
    static LaunchError notInstalled(LauncherKind launcher);
    // "<Name> isn't running. Open it, then try again."
    static LaunchError notRunning(LauncherKind launcher);
    // "Zumbrel isn't allowed to control <Name>. Allow it in System Settings → Privacy & Security →
    // Automation."
    static LaunchError permissionDenied(LauncherKind launcher);
    // "<Name> didn't open the session: <detail>"
    static LaunchError failed(LauncherKind launcher, std::string detail);
    // "This folder's name has a character that can't be passed to a terminal safely."
    static LaunchError unsafeFolder();

    Kind kind() const noexcept { return kind_; }
    // The terminal concerned; none for unsafeFolder.
    std::optional<LauncherKind> launcher() const noexcept { return launcher_; }
    // The detail of `failed`; empty otherwise.
    const std::string& detail() const noexcept { return detail_; }

    // Same case, same terminal, and for `failed` the same detail.
    bool operator==(const LaunchError& other) const noexcept {
        return kind_ == other.kind_ && launcher_ == other.launcher_ && detail_ == other.detail_;
    }

private:
    LaunchError(Kind kind, std::optional<LauncherKind> launcher, std::string detail, std::string message);

    Kind kind_;
    std::optional<LauncherKind> launcher_;
    std::string detail_;
};

}  // namespace zumbrel
