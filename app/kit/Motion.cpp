#include "app/kit/Motion.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "app/kit/Environment.hpp"

namespace zumbrel::motion {
namespace {

// A damped oscillator released from rest at 0 towards 1, with the natural angular frequency of
// its response and its damping.
struct Spring {
    double response = 0;
    double damping = 0;
    double seconds = 0;

    double at(double time) const {
        const double natural = 2 * M_PI / response;
        const double decay = damping * natural;
        if (damping < 1) {
            const double damped = natural * std::sqrt(1 - damping * damping);
            return 1 - std::exp(-decay * time) * (std::cos(damped * time) + decay / damped * std::sin(damped * time));
        }
        if (damping == 1) return 1 - std::exp(-natural * time) * (1 + natural * time);
        const double spread = natural * std::sqrt(damping * damping - 1);
        const double slow = decay - spread;
        const double fast = decay + spread;
        return 1 - (fast * std::exp(-slow * time) - slow * std::exp(-fast * time)) / (fast - slow);
    }
    // The little that is left at the end is taken up evenly over the run.
    qreal easing(qreal progress) const {
        if (progress >= 1 || seconds <= 0) return 1;
        return at(progress * seconds) + progress * (1 - at(seconds));
    }
};

constexpr double settledWithin = 0.002;

// When the spring stays within `settledWithin` of its goal. A ringing spring's distance from the
// goal is bounded by its decaying envelope, exp(-decay t) / sqrt(1 - damping²); one that does not
// ring comes in from below and only closes in, so it is settled once it is near.
double settlingSeconds(double response, double damping) {
    const double natural = 2 * M_PI / response;
    if (damping < 1)
        return std::log(1 / (settledWithin * std::sqrt(1 - damping * damping))) / (damping * natural);
    const Spring spring{response, damping, 0};
    double seconds = 0;
    while (1 - spring.at(seconds) > settledWithin) seconds += 0.001;
    return seconds;
}

// A custom easing is a plain function, so each distinct spring gets one of a few fixed functions
// that reads its oscillator from a table; the app has only a handful of springs.
constexpr std::size_t springSlots = 16;

std::array<Spring, springSlots>& springTable() {
    static std::array<Spring, springSlots> table{};
    return table;
}

template <std::size_t Slot>
qreal springSlot(qreal progress) {
    return springTable()[Slot].easing(progress);
}

template <std::size_t... Slot>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(Slot)> slotFunctions(std::index_sequence<Slot...>) {
    return {&springSlot<Slot>...};
}

constexpr auto springFunctions = slotFunctions(std::make_index_sequence<springSlots>());

// The slot of the spring with these parameters, filled on first use; when every slot is taken,
// the slot of the nearest spring.
std::size_t springSlotFor(double response, double damping) {
    static std::mutex guard;
    static std::size_t used = 0;
    const std::lock_guard lock(guard);
    auto& table = springTable();
    for (std::size_t slot = 0; slot < used; ++slot)
        if (table[slot].response == response && table[slot].damping == damping) return slot;
    if (used < springSlots) {
        const double seconds = std::ceil(settlingSeconds(response, damping) * 20 - 1e-9) / 20;
        table[used] = Spring{response, damping, seconds};
        return used++;
    }
    std::size_t nearest = 0;
    const auto distance = [&](const Spring& spring) {
        return std::abs(spring.response - response) + std::abs(spring.damping - damping);
    };
    for (std::size_t slot = 1; slot < used; ++slot)
        if (distance(table[slot]) < distance(table[nearest])) nearest = slot;
    return nearest;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A subscriber at the frame rate gets every frame. A slower one is due once three quarters of
// its interval have passed, as a frame may come a little early on a busy timer.
constexpr double earlyFrame = 0.75;

bool due(double interval, double last, double now) {
    return interval <= frameInterval || now - last >= interval * earlyFrame;
}

QPointer<Ticker>& sharedTicker() {
    static QPointer<Ticker> ticker;
    return ticker;
}

}  // namespace

double phase(double seconds, double period) {
    if (!(period > 0) || !std::isfinite(seconds)) return 0;
    const double turns = std::fmod(seconds, period) / period;
    const double wrapped = turns < 0 ? turns + 1 : turns;
    return wrapped >= 1 ? 0 : wrapped;
}

Curve spring(double response, double dampingFraction) {
    if (!(response > 0) || !(dampingFraction > 0) || !std::isfinite(response) || !std::isfinite(dampingFraction))
        return {QEasingCurve(QEasingCurve::Linear), 0};
    const std::size_t slot = springSlotFor(response, dampingFraction);
    QEasingCurve easing;
    easing.setCustomType(springFunctions[slot]);
    return {easing, static_cast<int>(std::lround(springTable()[slot].seconds * 1000))};
}

Curve spring() { return spring(0.45, 0.85); }

Curve quickSpring() { return spring(0.3, 0.85); }

Curve easeInOut() {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return {easing, 200};
}

// The ticker -----------------------------------------------------------------------------------

Ticker& Ticker::shared() {
    QPointer<Ticker>& ticker = sharedTicker();
    if (ticker.isNull()) ticker = new Ticker(QCoreApplication::instance());
    return *ticker;
}

Ticker::Ticker(QObject* parent) : QObject(parent), clock_(monotonicSeconds) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Ticker::tick);
}

void Ticker::setClock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock(monotonicSeconds);
    frameTime_ = clock_();
}

double Ticker::now() const { return isRunning() ? frameTime_ : clock_(); }

void Ticker::tick() {
    frameTime_ = clock_();
    std::vector<int> ready;
    for (const auto& [id, subscriber] : subscribers_)
        if (!subscriber.fired || due(subscriber.interval, subscriber.last, frameTime_)) ready.push_back(id);
    for (const int id : ready) {
        const auto found = subscribers_.find(id);
        if (found == subscribers_.end()) continue;  // gone in an earlier subscriber's frame
        found->second.fired = true;
        found->second.last = frameTime_;
        // A copy: the frame may give up its own subscription.
        const std::function<void(double)> frame = found->second.frame;
        frame(frameTime_);
    }
}

Ticker::Subscription Ticker::subscribe(double minimumInterval, std::function<void(double now)> frame) {
    if (!isRunning()) frameTime_ = clock_();
    const int id = nextId_++;
    subscribers_.emplace(id, Subscriber{std::max(minimumInterval, frameInterval), 0, false, std::move(frame)});
    retime();
    return {this, id};
}

void Ticker::unsubscribe(int id) {
    if (subscribers_.erase(id) != 0) retime();
}

// The timer runs at the shortest interval anyone asked for, and not at all for nobody.
void Ticker::retime() {
    if (subscribers_.empty()) {
        timer_.stop();
        return;
    }
    double shortest = subscribers_.begin()->second.interval;
    for (const auto& entry : subscribers_) shortest = std::min(shortest, entry.second.interval);
    const int milliseconds = static_cast<int>(std::ceil(shortest * 1000));
    if (timer_.interval() != milliseconds) timer_.setInterval(milliseconds);
    if (!timer_.isActive()) timer_.start();
}

Ticker::Subscription::Subscription(Subscription&& other) noexcept
    : ticker_(std::move(other.ticker_)), id_(std::exchange(other.id_, 0)) {}

Ticker::Subscription& Ticker::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        ticker_ = std::move(other.ticker_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Ticker::Subscription::reset() {
    const int id = std::exchange(id_, 0);
    if (Ticker* ticker = ticker_.data(); ticker != nullptr && id != 0) ticker->unsubscribe(id);
    ticker_.clear();
}

// Timelines ------------------------------------------------------------------------------------

Timeline::Timeline(QWidget* view, double minimumInterval, std::function<bool()> wanted,
                   std::function<void(double now)> frame, std::function<void()> changed)
    : view_(view), interval_(minimumInterval), wanted_(std::move(wanted)), frame_(std::move(frame)),
      changed_(std::move(changed)), shown_(view != nullptr && view->isVisible()) {
    if (view != nullptr) view->installEventFilter(this);
}

void Timeline::refresh() {
    const bool run = !view_.isNull() && shown_ && wanted_();
    if (run && !frames_.active())
        frames_ = Ticker::shared().subscribe(interval_, [this](double now) { frame_(now); });
    else if (!run)
        frames_.reset();
    if (changed_) changed_();
}

// Shown and hidden by the events rather than `isVisible()`: a window minimised keeps its
// widgets "visible" but hides them.
bool Timeline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            shown_ = true;
            refresh();
        } else if (event->type() == QEvent::Hide) {
            shown_ = false;
            refresh();
        } else if (event->type() == environment::changed()) {
            refresh();
        }
    }
    return false;
}

// Continuous effects ---------------------------------------------------------------------------

ContinuousEffect::ContinuousEffect(QWidget* view, bool active)
    : view_(view), active_(active),
      timeline_(view, frameInterval, [this] { return moving(); }, [this](double now) { advance(now); },
                // An effect that does not move, or is not on screen, is switched off, so the view
                // is drawn as if it had none.
                [this] { setEnabled(timeline_.isRunning()); }) {
    if (view != nullptr) view->setGraphicsEffect(this);
    timeline_.refresh();
}

void ContinuousEffect::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    timeline_.refresh();
}

void ContinuousEffect::advance(double) { update(); }

bool ContinuousEffect::moving() const {
    if (!active_ || view_.isNull()) return false;
    const PanelMotion motion = environment::panelMotion(view_);
    return !motion.reduced && !motion.still;
}

// Clocked animations ---------------------------------------------------------------------------

ClockedAnimation::ClockedAnimation(std::function<void(const QVariant& value)> update) : update_(std::move(update)) {}

void ClockedAnimation::start(const QVariant& from, const QVariant& to, const Curve& curve, double delay) {
    frames_.reset();
    animation_.setStartValue(from);
    animation_.setEndValue(to);
    animation_.setEasingCurve(curve.easing);
    animation_.setDuration(std::max(curve.milliseconds, 0));
    Ticker& ticker = Ticker::shared();
    startsAt_ = ticker.now() + std::max(delay, 0.0);
    frames_ = ticker.subscribe(frameInterval, [this](double now) { advance(now); });
    advance(ticker.now());
}

void ClockedAnimation::advance(double now) {
    const double elapsed = now - startsAt_;
    if (elapsed < 0) return;  // still waiting out the delay
    const int duration = animation_.duration();
    const int milliseconds = static_cast<int>(std::min(std::lround(elapsed * 1000), static_cast<long>(duration)));
    animation_.setCurrentTime(milliseconds);
    if (milliseconds >= duration) frames_.reset();
    update_(animation_.currentValue());
}

}  // namespace zumbrel::motion
