#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/Time.hpp"

namespace zumbrel {

// What an update framework tells the app. Its calls may come on any thread and must return at
// once; the two questions are answered on the spot.
class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;

    // A check found a newer version (as the feed displays it).
    virtual void foundValidUpdate(const std::string& displayVersion) = 0;
    // A check found nothing newer.
    virtual void foundNoUpdate() = 0;
    // The update cycle stopped on an error, described in a sentence.
    virtual void aborted(const std::string& description) = 0;
    // The framework's own windows are about to show a scheduled update, or not (then the app
    // announces it itself).
    virtual void willHandleShowingUpdate(bool handleShowing, const std::string& displayVersion) = 0;
    // The framework's update session (its windows) is ending.
    virtual void willFinishUpdateSession() = 0;
    // Whether the app announces scheduled updates gently, in its own view.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Whether the framework should show a scheduled update in its own window now.
    virtual bool shouldHandleShowingScheduledUpdate(const std::string& displayVersion, bool immediateFocus) const = 0;
};

// An application-update framework: a signed feed, automatic and user-initiated checks, and its
// own windows for an update. The app only calls what is listed here.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    // The feed the build names; none when it names none.
    virtual std::optional<std::string> feedAddress() const = 0;
    // Who hears the framework's answers; set before `start`, cleared (none) before the delegate goes.
    virtual void setDelegate(UpdateFrameworkDelegate* delegate) = 0;
    // Starts the framework's own schedule of automatic checks.
    virtual void start() = 0;
    // Whether a check may start now (none is under way).
    virtual bool canCheckForUpdates() const = 0;
    // The framework's own setting for automatic checks.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // When the framework last checked; none if it never has.
    virtual std::optional<Time> lastUpdateCheckDate() const = 0;
    // Fetches the feed without showing anything; answers through the delegate.
    virtual void checkForUpdateInformation() = 0;
    // The user's check: brings the app forward and shows the framework's own windows.
    virtual void checkForUpdates() = 0;
};

// How the app updates itself: its framework (none: a build without one, where updates stay off)
// and whether this is the test build of the app, where they stay off whatever the framework.
struct UpdateSetup {
    std::function<std::unique_ptr<UpdateFramework>()> framework;
    bool underTests = false;
};

}  // namespace zumbrel
