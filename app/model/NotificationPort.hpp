#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/notify/NotificationPlanner.hpp"

namespace zumbrel {

// The desktop's notification server as the model sees it: whether notices can be shown, posting
// them, and the clicks on them. The platform implements it; tests hand the model a fake. Used on
// the GUI thread only.
class NotificationPort {
public:
    // A notice the server did not take, and why (the error's text).
    struct Failure {
        PlannedNotification notification;
        std::string error;
    };
    // What a click on an actionable notice asks: continue the conversation `session`, running in
    // `folder` on `profile`, on another account; in a terminal when `openTerminal`, else by copying.
    using Relaunch = std::function<void(const ProfileID& profile, const std::string& session,
                                        const std::string& folder, bool openTerminal)>;

    virtual ~NotificationPort() = default;

    // Starts listening for clicks, which go to `onRelaunch`.
    virtual void install(Relaunch onRelaunch) = 0;
    // Whether the last look at the server found one that shows notices.
    virtual bool authorised() const = 0;
    // Looks at the server again. That answer, like the answer to every look the port takes by
    // itself (when another server takes over), goes to the watcher given to `watchAnswers`. A
    // port that knows at once answers at once.
    virtual void probe() { answered(); }
    // Who hears of each answer; replaces the one given before.
    void watchAnswers(std::function<void()> watcher) { answerWatcher_ = std::move(watcher); }
    // Posts each notice, in order, without waiting; `done` runs on the GUI thread once every post
    // has been answered, with those that failed.
    virtual void post(const std::vector<PlannedNotification>& notifications,
                      std::function<void(std::vector<Failure> failures)> done) = 0;

protected:
    // Tells the watcher that a look at the server was answered (`authorised` holds the answer).
    void answered() const {
        if (answerWatcher_) answerWatcher_();
    }

private:
    std::function<void()> answerWatcher_;
};

}  // namespace zumbrel
