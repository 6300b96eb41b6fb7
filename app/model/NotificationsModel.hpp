#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <memory>
#include <set>
#include <string>

#include "app/model/Jobs.hpp"
#include "core/model/ProfileID.hpp"

namespace zumbrel {

class AppModel;
class Launching;
class NotificationPort;
class Toast;

// Notifications: after each refresh the notices the app model's data calls for are planned,
// recorded in the notified ledger, then handed to the notification server; a click on a
// near-limit notice continues its conversation on another account. Also whether notices may be
// shown, as the tour and the settings window follow it. Lives on the GUI thread.
class NotificationsModel final : public QObject {
    Q_OBJECT

public:
    NotificationsModel(AppModel& app, Launching& launching, Toast& toast, QObject* parent = nullptr);
    ~NotificationsModel() override;

    // Hands the model its notification server and listens for clicks on its notices. Without
    // one, nothing is planned nor posted.
    void install(std::shared_ptr<NotificationPort> port);
    // Plans the notices the model's data calls for, records them in the notified ledger, then
    // posts them; notices the server did not take are taken back out of the ledger. Runs never
    // overlap: a call during a run asks for one more run after it. The future ends with the run
    // that serves this call.
    QFuture<void> notify();
    // Continues the conversation `session` of `profile`, running in `folder`, on the best other
    // account the folder allows: copies the resume command, or opens it in a terminal.
    QFuture<void> continueElsewhere(const ProfileID& profile, const std::string& session, const std::string& folder,
                                    bool openTerminal);

    // Whether notices may be shown: this desktop asks the user nothing, so the notification
    // server's answer to the last probe decides (no server installed: not allowed).
    bool authorised() const;
    // The tour's request for permission: answers at once with `authorised`.
    QFuture<bool> requestAuthorisation() const;
    // The permission request made when the tour does not open. Nothing to ask here: the server
    // is probed when installed and again whenever it changes hands.
    void requestPermission() const;
    // Asks the notification server again whether it shows notices; the answer comes as
    // answered(). Without a server nothing is asked and nothing answers.
    void probe();

signals:
    // The server answered a look at it, asked for here or taken when another server took over;
    // authorised() holds the answer.
    void answered();

private:
    struct NotifyRun;
    void startNotifyRun();
    void endNotifyRun();

    AppModel& app_;
    Launching& launching_;
    Toast& toast_;
    std::shared_ptr<NotificationPort> port_;
    // The run under way, and the run asked for meanwhile.
    std::shared_ptr<NotifyRun> notifyRun_;
    std::shared_ptr<NotifyRun> notifyNext_;
    // Post errors already recorded as problems: each distinct text once.
    std::set<std::string> notifyErrors_;
    // Last: its jobs have ended before the rest of it goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
