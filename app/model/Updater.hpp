#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/UpdateFramework.hpp"
#include "core/store/Preferences.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The app's side of self-updating: the update framework's answers as a small observed state, a
// silent probe at most once an hour when the popover opens, and the popover's dismissible callout
// about a new version. Updates stay off in the test build of the app and in a development build
// (no framework, a framework without a feed, or a feed served from this machine): then nothing
// is started, fetched or shown. Lives on the GUI thread; the framework's answers are carried
// there and take effect after the framework's call has returned.
class Updater final : public QObject, private UpdateFrameworkDelegate {
    Q_OBJECT

public:
    // Two statuses are equal when their kinds are, and their texts.
    class Status {
    public:
        enum class Kind { idle, checking, upToDate, available, failed };

        static Status idle() { return Status(Kind::idle, {}); }
        // A check the user started is under way.
        static Status checking() { return Status(Kind::checking, {}); }
        static Status upToDate() { return Status(Kind::upToDate, {}); }
        // A newer version, as the feed displays it.
        static Status available(std::string version) { return Status(Kind::available, std::move(version)); }
        // The last check failed with this sentence.
        static Status failed(std::string text) { return Status(Kind::failed, std::move(text)); }

        Kind kind() const { return kind_; }
        // The version or the failure's sentence; empty for the other kinds.
        const std::string& text() const { return text_; }

        bool operator==(const Status&) const = default;

    private:
        Status(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

        Kind kind_;
        std::string text_;
    };

    // Where the version whose callout the user dismissed is kept.
    static constexpr std::string_view dismissedVersionKey = "dismissedUpdateVersion";
    // The probe asks the framework at most this often.
    static constexpr std::chrono::seconds probeInterval{3600};

    // Takes the framework (none: this build has none), starting it unless updates are off.
    // `clock` dates a check the framework doesn't date itself.
    Updater(std::unique_ptr<UpdateFramework> framework, Preferences defaults, bool underTests, Clock clock,
            QObject* parent = nullptr);
    ~Updater() override;

    // Whether a feed address makes a development build: none, or one served from this machine.
    static bool isDevelopmentFeed(const std::optional<std::string>& feed);

    // The test build of the app.
    bool underTests() const { return underTests_; }
    // A build without a usable feed; never under tests.
    bool isDevelopment() const { return isDevelopment_; }

    // ---- Observed -------------------------------------------------------------------------------
    const Status& status() const { return status_; }
    // A new failure (one that differs from the current status) is recorded as a problem.
    void setStatus(Status status);
    // When the framework last checked; none until known.
    const std::optional<Time>& lastChecked() const { return lastChecked_; }
    // The version on offer, none when there is none.
    const std::optional<std::string>& available() const { return available_; }
    // The version the popover's callout announces: `available`, unless the user dismissed that
    // very version. Follows `availableChanged`.
    std::optional<std::string> callout() const;

    // ---- Actions --------------------------------------------------------------------------------
    // Hides the callout of the version on offer, across launches, until another is offered.
    void dismiss();
    // The silent background check when the popover opens: asks the framework only when updates
    // are on, it can check, automatic checks are on, and the last probe is over an hour old.
    void probe(Time now);
    // Whether the user may start a check: updates are on and the framework can check now.
    bool canCheckForUpdates() const;
    // The user's check, with the framework's own windows; without a running framework only the
    // status changes.
    void checkForUpdates();
    // The framework's update session ended: nothing is on offer any more.
    void updateSessionFinished();
    // The framework, for the automatic-check setting; none in a build without one.
    UpdateFramework* controller() const { return controller_.get(); }

signals:
    void statusChanged();
    void lastCheckedChanged();
    void availableChanged();

private:
    bool enabled() const { return controller_ && !underTests_ && !isDevelopment_; }
    void setLastChecked(std::optional<Time> value);
    void setAvailable(std::optional<std::string> value);
    // A check's answer: the status, then the framework's date of the check (else now).
    void finish(Status status);
    // Runs `effect` on the GUI thread after the framework's call has returned.
    template <class Effect>
    void later(Effect effect);

    void foundValidUpdate(const std::string& displayVersion) override;
    void foundNoUpdate() override;
    void aborted(const std::string& description) override;
    void willHandleShowingUpdate(bool handleShowing, const std::string& displayVersion) override;
    void willFinishUpdateSession() override;
    bool supportsGentleScheduledUpdateReminders() const override;
    bool shouldHandleShowingScheduledUpdate(const std::string& displayVersion, bool immediateFocus) const override;

    Status status_ = Status::idle();
    std::optional<Time> lastChecked_;
    std::optional<std::string> available_;
    std::unique_ptr<UpdateFramework> controller_;
    std::optional<Time> lastProbe_;
    Preferences defaults_;
    bool underTests_;
    bool isDevelopment_;
    Clock clock_;
    // A dismissal the preferences could not keep: it holds for this run.
    std::optional<std::string> unsavedDismissal_;
};

}  // namespace zumbrel
