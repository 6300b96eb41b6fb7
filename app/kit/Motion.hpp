#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsEffect>

#include <functional>
#include <map>

class QWidget;

// How the app moves. Every animation runs on one ticker that reads one clock, so effects that
// follow the clock (a sweep, a turn) stand at the same phase in every view, and a test can put a
// fake clock in its place. The ticker runs a frame timer only while something needs frames: an
// app where nothing animates has no timer at all.
namespace zumbrel::motion {

// The ticker's frames come at most this often: 60 a second.
inline constexpr double frameInterval = 1.0 / 60;

// Where a cycle of `period` seconds stands at `seconds` on the clock: from 0 up to (not
// including) 1. Zero when the period is not a positive number or the time not a finite one.
double phase(double seconds, double period);

// An easing and how long it runs.
struct Curve {
    QEasingCurve easing;
    int milliseconds = 0;
};

// A spring released from rest towards its goal: `response` is the period in seconds of its
// undamped swing, `dampingFraction` how much of critical damping holds it back. Below 1 it
// overshoots and rings out; at 1 or more it comes in without passing the goal. It runs until it
// stays within two thousandths of its goal, rounded up to a twentieth of a second, and ends on it
// exactly. A response or damping that is not a positive number gives a jump to the goal.
Curve spring(double response, double dampingFraction);

// The reveal animation's two forms: a spring (response 0.45 seconds, damping fraction 0.85), or,
// under reduced motion, an ease-in-out of 0.2 seconds.
Curve spring();
// A quicker spring (response 0.3 seconds, damping fraction 0.85), for content that moves aside.
Curve quickSpring();
Curve easeInOut();
inline Curve reveal(bool reduced) { return reduced ? easeInOut() : spring(); }

// The app's one source of animation frames, on the main thread.
class Ticker final : public QObject {
public:
    // Seconds on some fixed scale; only differences and phases matter.
    using Clock = std::function<double()>;

    // The application's ticker: made on first use, gone with the application.
    static Ticker& shared();

    // The clock every animation reads: the monotonic clock unless another is set. Setting a
    // clock that always gives one instant holds every effect still at that instant (pictures).
    void setClock(Clock clock);

    // The time of the frame being drawn: while frames run, the instant of the last one, so all
    // views of one frame see the same time; otherwise the clock's time now.
    double now() const;

    // Whether the frame timer runs: as long as anything is subscribed, and only then.
    bool isRunning() const { return timer_.isActive(); }

    // A frame now: reads the clock and calls every subscriber whose interval has passed. The
    // timer calls it; a test on a fake clock calls it after moving the clock.
    void tick();

    // A subscriber's place on the ticker, given up when this goes away.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        bool active() const { return !ticker_.isNull() && id_ != 0; }
        void reset();

    private:
        friend class Ticker;
        Subscription(Ticker* ticker, int id) : ticker_(ticker), id_(id) {}
        QPointer<Ticker> ticker_;
        int id_ = 0;
    };

    // Calls `frame` with the frame's time on the ticker's frames, at most once per
    // `minimumInterval` seconds, until the subscription goes.
    [[nodiscard]] Subscription subscribe(double minimumInterval, std::function<void(double now)> frame);

private:
    explicit Ticker(QObject* parent);
    void unsubscribe(int id);
    void retime();

    struct Subscriber {
        double interval;
        double last;
        bool fired;
        std::function<void(double)> frame;
    };

    Clock clock_;
    QTimer timer_;
    double frameTime_ = 0;
    int nextId_ = 1;
    std::map<int, Subscriber> subscribers_;
};

// Frames for a view while it is shown and `wanted()` holds: `frame` is called on the ticker's
// frames, at most once per `minimumInterval` seconds. Whether frames are wanted is asked again
// when the view is shown or hidden, when its environment changes, and on `refresh()`; after each
// such question `changed` (when given) is called, so the owner can follow the same state.
class Timeline final : public QObject {
public:
    Timeline(QWidget* view, double minimumInterval, std::function<bool()> wanted,
             std::function<void(double now)> frame, std::function<void()> changed = {});

    void refresh();
    bool isRunning() const { return frames_.active(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    double interval_;
    std::function<bool()> wanted_;
    std::function<void(double)> frame_;
    std::function<void()> changed_;
    bool shown_;
    Ticker::Subscription frames_;
};

// A value animated along a curve on the ticker's clock rather than Qt's animation timer: a
// `QVariantAnimation` set to each frame's time, after an optional delay. It takes frames only
// while it runs.
class ClockedAnimation {
public:
    // `update` gets each new value, the last one being the end value.
    explicit ClockedAnimation(std::function<void(const QVariant& value)> update);

    // Goes from `from` to `to` along `curve`, starting `delay` seconds from now.
    void start(const QVariant& from, const QVariant& to, const Curve& curve, double delay = 0);
    // Stops where it is, without a further update.
    void stop() { frames_.reset(); }
    bool isRunning() const { return frames_.active(); }

private:
    void advance(double now);

    QVariantAnimation animation_;
    std::function<void(const QVariant&)> update_;
    double startsAt_ = 0;
    Ticker::Subscription frames_;
};

// An effect laid on a view (which owns it) that follows the clock while it is active, the view's
// motion policy allows continuous motion (neither reduced nor still) and the view is shown. Only
// then does it take the ticker's frames; otherwise it is switched off and the view is drawn
// unchanged.
class ContinuousEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    bool isActive() const { return active_; }
    void setActive(bool active);

    // Whether the effect would show: active, and motion neither reduced nor still.
    bool moving() const;
    // Whether it shows and takes frames now: moving, and the view shown.
    bool isRunning() const { return timeline_.isRunning(); }

protected:
    ContinuousEffect(QWidget* view, bool active);
    QWidget* view() const { return view_.data(); }
    // A frame at `now` while running: repaints what moved (by default, the whole view).
    virtual void advance(double now);

private:
    QPointer<QWidget> view_;
    bool active_;
    Timeline timeline_;
};

}  // namespace zumbrel::motion
