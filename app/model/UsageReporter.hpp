#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/Posting.hpp"
#include "core/reports/AnonymousReport.hpp"
#include "core/store/Preferences.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The keeper of usage sharing: the user's switch, the one-time notice, when the last weekly
// report went out and for which version. After every refresh it decides whether a report is due
// (weekly, or after an update), posts it and, once the server took it, starts a new week of
// counts. Its keys live in the app's preferences, where the command-line helper reads the switch.
//
// On the GUI thread. `isOn`, `noticeShown` and `lastSent` are observed: each change emits
// `changed`.
class UsageReporter final : public QObject {
    Q_OBJECT

public:
    struct Key {
        static constexpr std::string_view sharing = "ShareAnonymousUsage";
        static constexpr std::string_view noticeShown = "UsageNoticeShown";
        static constexpr std::string_view lastSent = "UsageLastSent";
        static constexpr std::string_view lastSentVersion = "UsageLastSentVersion";
        static constexpr std::string_view lastFailure = "UsageLastFailure";
    };
    // A report is due this long after the last one went out.
    static constexpr Duration week = std::chrono::seconds(604800);
    // No report is tried this long after one failed.
    static constexpr Duration pause = std::chrono::seconds(86400);

    struct Dependencies {
        Preferences preferences;
        Clock now;
        std::string appVersion;
        std::function<AnonymousReport(AnonymousReport::Reason)> build;
        Post send;
        std::function<void()> resetCounters;
        // This build may send at all: it has a report server and is no test build.
        bool canSend = false;
    };

    explicit UsageReporter(Dependencies deps, QObject* parent = nullptr);
    ~UsageReporter() override;

    bool isOn() const { return isOn_; }
    bool noticeShown() const { return noticeShown_; }
    const std::optional<Time>& lastSent() const { return lastSent_; }
    bool canSend() const { return deps_.canSend; }
    // A report is on its way.
    bool sending() const { return static_cast<bool>(abort_); }

    // Why a report is due now, or none.
    std::optional<AnonymousReport::Reason> due() const;
    // Sends a report when one is due; ends when it went out, failed or was aborted (right away
    // when none is due or one is on its way already). Never fails.
    QFuture<void> tick();
    // Turns sharing on or off: off deletes the week's counts and gives up a report on its way.
    // Either way the notice counts as answered. Gives the store's sentence when the switch could
    // not be stored; what is observed then stays as stored.
    std::optional<std::string> setSharing(bool on);
    // The notice's OK: answered for good, sharing stays as it is.
    std::optional<std::string> acknowledgeNotice();
    // Gives up a report on its way (sleep, uninstall); it records nothing.
    void stop();
    // The next weekly report as it would be sent, byte for byte; "{}" when it can't be encoded.
    std::string preview() const;

signals:
    void changed();

private:
    void finishSend(const PostOutcome& outcome);

    Dependencies deps_;
    bool isOn_;
    bool noticeShown_;
    std::optional<Time> lastSent_;
    // As last written, also when the write failed.
    std::optional<std::string> lastSentVersion_;
    std::optional<Time> lastFailure_;
    // Gives up the report on its way; empty while none is.
    std::function<void()> abort_;
    // Counts the posts started.
    std::uint64_t posts_ = 0;
};

}  // namespace zumbrel
