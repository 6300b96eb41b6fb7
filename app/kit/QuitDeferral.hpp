#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>

namespace zumbrel {

// Holds the application's quit back until some work has ended. Every Quit of the app (the tray
// menu's, the settings window's button and its keys) asks the application to quit; while this
// object lives, such a request is put off: `end` is called once, and the quit is asked for again
// when the future it gives has finished. Meanwhile further requests are dropped; once released,
// the next one goes through. `end` is expected to take away whatever would refuse to close (a
// sheet that turns its window's close into Cancel).
class QuitDeferral final : public QObject {
    Q_OBJECT

public:
    using End = std::function<QFuture<void>()>;

    QuitDeferral(End end, QObject* parent);
    ~QuitDeferral() override;

    // A quit came and waits for `end`.
    bool deferring() const { return deferring_; }
    // A quit came and waits for some deferral's work to end: the app is on its way out (unless a
    // window refuses to close once the work has ended).
    static bool holding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    End end_;
    bool deferring_ = false;
    bool released_ = false;
};

}  // namespace zumbrel
