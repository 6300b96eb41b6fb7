#include <gtest/gtest.h>

#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/RevealedFraction.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Spinning.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeMotionClock.hpp"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>
#include <vector>

namespace zumbrel {
namespace {

using motion::Ticker;
using testing::FakeMotionClock;

const PanelMotion moving{};
const PanelMotion reduced{.reduced = true};
const PanelMotion still{.still = true};

// The view as drawn, children included, without a window background, one device pixel a pixel.
// Effects show on the children of the view drawn, as in a window or a screenshot, not on the view
// itself.
QImage drawn(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The window as the screen gets it, in pixels (the device pixels scaled back): drawn afresh, or
// with only what asked to be repainted since drawn again, as on a frame.
QImage onScreen(QWidget& window, bool afresh = true) {
    if (!testing::spinUntil([&] { return window.windowHandle()->isExposed(); })) return {};
    if (afresh)
        window.repaint();
    else
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const QImage grabbed = window.screen()->grabWindow(window.winId()).toImage();
    return grabbed.scaled(window.size());
}

// A view that fills its left half with mid-grey and leaves its right half clear.
class HalfFilled final : public QWidget {
public:
    explicit HalfFilled(QWidget* parent = nullptr) : QWidget(parent) { resize(200, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, 0, width() / 2, height()), QColor(128, 128, 128));
    }
};

// A view clear but for a square marker at its right, half-way down: where it went shows the turn.
class Marker final : public QWidget {
public:
    explicit Marker(QWidget* parent = nullptr) : QWidget(parent) { resize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(30, 16, 8, 8), QColor(0, 0, 255)); }
};

bool blue(QColor colour) { return colour.alpha() > 200 && colour.blue() > 200 && colour.red() < 60; }

// Curves, phases and the ticker ------------------------------------------------------------------

// The spring of a 0.45-second response damped at 0.85: quick, a barely visible overshoot around
// the response time, settled at the end; the ease-in-out is slow at both ends and symmetric.
TEST(MotionCurves, SpringAndEaseInOutHaveTheirShapes) {
    const motion::Curve spring = motion::spring();
    EXPECT_EQ(spring.milliseconds, 600);
    EXPECT_EQ(spring.easing.valueForProgress(0), 0);
    EXPECT_EQ(spring.easing.valueForProgress(1), 1);
    EXPECT_NEAR(spring.easing.valueForProgress(0.1 / 0.6), 0.44, 0.03);
    double peak = 0;
    double peakAt = 0;
    for (int step = 0; step <= 600; ++step) {
        const double value = spring.easing.valueForProgress(step / 600.0);
        if (value > peak) {
            peak = value;
            peakAt = step / 1000.0;
        }
    }
    EXPECT_GT(peak, 1.003);
    EXPECT_LT(peak, 1.01);
    EXPECT_NEAR(peakAt, 0.45, 0.05);
    EXPECT_NEAR(spring.easing.valueForProgress(0.59 / 0.6), 1, 0.002);

    const motion::Curve fade = motion::easeInOut();
    EXPECT_EQ(fade.milliseconds, 200);
    EXPECT_NEAR(fade.easing.valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_NEAR(fade.easing.valueForProgress(0.25), 0.129, 0.01);
    EXPECT_NEAR(fade.easing.valueForProgress(0.75), 1 - fade.easing.valueForProgress(0.25), 1e-3);
    EXPECT_EQ(fade.easing.valueForProgress(1), 1);
    EXPECT_EQ(motion::reveal(true).milliseconds, 200);
    EXPECT_EQ(motion::reveal(false).milliseconds, 600);
}

// Springs of any response and damping: below critical damping they overshoot by the damped
// oscillator's share exp(-ζπ/√(1-ζ²)) at half a damped swing, and every spring lands on its goal
// and stays there through the end of its run; nonsense parameters jump.
TEST(MotionCurves, SpringsOvershootAsDampedAndSettleWithinTheirRun) {
    struct Row {
        double response, damping;
        int milliseconds;
        double overshoot;  // the peak past the goal; 0 for none
        double peakAt;     // seconds
    };
    const auto theory = [](double response, double damping) {
        const double ringing = std::sqrt(1 - damping * damping);
        return std::pair{std::exp(-damping * M_PI / ringing), response / (2 * ringing)};
    };
    const Row rows[] = {
        {0.25, 0.6, 450, theory(0.25, 0.6).first, theory(0.25, 0.6).second},  // the pin under the pointer
        {0.3, 0.7, 450, theory(0.3, 0.7).first, theory(0.3, 0.7).second},      // the pin pinned
        {0.45, 0.85, 600, theory(0.45, 0.85).first, theory(0.45, 0.85).second},  // the reveal
        {0.3, 1.0, 450, 0, 0},
        {0.3, 1.5, 0, 0, 0},  // overdamped: slow, its length checked by settling
        {0.3, 0.2, 0, theory(0.3, 0.2).first, theory(0.3, 0.2).second},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "response " << row.response << ", damping " << row.damping);
        const motion::Curve curve = motion::spring(row.response, row.damping);
        if (row.milliseconds != 0) {
            EXPECT_EQ(curve.milliseconds, row.milliseconds);
        }
        ASSERT_GT(curve.milliseconds, 0);
        EXPECT_EQ(curve.milliseconds % 50, 0);
        EXPECT_EQ(curve.easing.valueForProgress(0), 0);
        EXPECT_EQ(curve.easing.valueForProgress(1), 1);
        double peak = 0;
        double peakAt = 0;
        const int steps = curve.milliseconds;
        for (int step = 0; step <= steps; ++step) {
            const double value = curve.easing.valueForProgress(static_cast<double>(step) / steps);
            if (value > peak) {
                peak = value;
                peakAt = step / 1000.0;
            }
        }
        if (row.overshoot > 0) {
            EXPECT_NEAR(peak - 1, row.overshoot, 0.01);
            EXPECT_NEAR(peakAt, row.peakAt, 0.01);
        } else {
            EXPECT_LE(peak, 1.0);
        }
        // Settled: the last 50 milliseconds stay by the goal, and the run is no longer than needed.
        for (int step = steps - 50; step <= steps; ++step)
            EXPECT_NEAR(curve.easing.valueForProgress(static_cast<double>(step) / steps), 1, 0.0021) << step;
        if (row.damping >= 1) {
            // Coming in without ringing, it is still on its way a tenth of a second before the end.
            EXPECT_GT(1 - curve.easing.valueForProgress(static_cast<double>(steps - 100) / steps), 0.002);
        }
    }
    // The same spring asked for twice is one curve; the named springs are these.
    EXPECT_EQ(motion::spring(0.25, 0.6).easing, motion::spring(0.25, 0.6).easing);
    EXPECT_EQ(motion::spring().easing, motion::spring(0.45, 0.85).easing);
    EXPECT_EQ(motion::quickSpring().easing, motion::spring(0.3, 0.85).easing);
    for (const auto& [response, damping] : {std::pair{0.0, 0.6}, {-1.0, 0.6}, {0.3, 0.0}, {NAN, 0.7}, {0.3, INFINITY}}) {
        SCOPED_TRACE(::testing::Message() << "response " << response << ", damping " << damping);
        const motion::Curve jump = motion::spring(response, damping);
        EXPECT_EQ(jump.milliseconds, 0);
    }
}

TEST(MotionCurves, PhaseWrapsIntoACycle) {
    struct Row {
        double seconds, period, phase;
    };
    const Row rows[] = {{0, 1.4, 0},       {0.7, 1.4, 0.5},   {1.4, 1.4, 0},      {2.1, 1.4, 0.5},
                        {-0.35, 1.4, 0.75}, {900.225, 0.9, 0.25}, {5, 0, 0},        {5, -1, 0},
                        {NAN, 1, 0},        {INFINITY, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.seconds << " in " << row.period);
        const double phase = motion::phase(row.seconds, row.period);
        EXPECT_NEAR(phase, row.phase, 1e-9);
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 1);
    }
}

// Frames come while someone listens, each at its own pace, and the timer stops with the last.
TEST(Ticker, RunsOnlyForItsSubscribersAndAtTheirPace) {
    FakeMotionClock clock;
    Ticker& ticker = Ticker::shared();
    ASSERT_FALSE(ticker.isRunning());
    int fast = 0;
    int slow = 0;
    std::vector<double> times;
    auto everyFrame = ticker.subscribe(motion::frameInterval, [&](double now) {
        ++fast;
        times.push_back(now);
    });
    auto halfFrames = ticker.subscribe(1.0 / 30, [&](double) { ++slow; });
    EXPECT_TRUE(ticker.isRunning());
    clock.run(1);
    EXPECT_NEAR(fast, 60, 2);
    EXPECT_NEAR(slow, 30, 2);
    EXPECT_DOUBLE_EQ(times.back(), clock.now());
    EXPECT_DOUBLE_EQ(ticker.now(), clock.now());

    // A subscriber may leave in its own frame.
    Ticker::Subscription once;
    int onceFrames = 0;
    once = ticker.subscribe(motion::frameInterval, [&](double) {
        ++onceFrames;
        once.reset();
    });
    clock.run(0.1);
    EXPECT_EQ(onceFrames, 1);

    everyFrame.reset();
    EXPECT_TRUE(ticker.isRunning());
    halfFrames.reset();
    EXPECT_FALSE(ticker.isRunning());
}

// Revealed fractions -------------------------------------------------------------------------------

// A bar's worth of a revealed fraction in a window whose motion the test sets.
struct Reveal {
    std::vector<std::pair<double, double>> drawn;  // what the content was told, first to last
    QWidget window;
    QWidget* view = new QWidget(&window);
    RevealedFraction* fraction;

    Reveal(PanelMotion motion, double delay, double value) {
        window.resize(100, 20);
        view->resize(100, 20);
        environment::setPanelMotion(&window, motion);
        environment::setRevealDelay(&window, delay);
        fraction = new RevealedFraction(view, value, [this](double f, double o) { drawn.emplace_back(f, o); });
    }
};

TEST(RevealedFraction, WithoutBarsToRevealShowsTheValueAtOnceAndAnimatesLaterChanges) {
    FakeMotionClock clock;
    Reveal reveal(moving, 0.09, 0.6);
    reveal.window.show();
    EXPECT_TRUE(reveal.fraction->revealed());
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);
    EXPECT_EQ(reveal.fraction->opacity(), 1);
    EXPECT_FALSE(Ticker::shared().isRunning());

    reveal.fraction->setValue(0.2);
    EXPECT_TRUE(Ticker::shared().isRunning());
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);
    clock.run(0.1);
    EXPECT_LT(reveal.fraction->fraction(), 0.6);
    EXPECT_GT(reveal.fraction->fraction(), 0.2);
    clock.run(0.5);
    EXPECT_EQ(reveal.fraction->fraction(), 0.2);
    EXPECT_FALSE(Ticker::shared().isRunning());
}

TEST(RevealedFraction, RevealsFromZeroAfterItsDelay) {
    FakeMotionClock clock;
    Reveal reveal({.revealBars = true}, 0.09, 0.6);
    EXPECT_EQ(reveal.drawn.front(), std::make_pair(0.0, 1.0));
    reveal.window.show();
    EXPECT_EQ(reveal.fraction->fraction(), 0);
    clock.run(0.08);
    EXPECT_EQ(reveal.fraction->fraction(), 0);
    clock.run(0.01 + 0.1);
    // 0.1 seconds into the spring: a little under half-way.
    EXPECT_NEAR(reveal.fraction->fraction(), 0.6 * 0.44, 0.6 * 0.03);
    EXPECT_EQ(reveal.fraction->opacity(), 1);
    clock.run(0.5);
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);
    EXPECT_FALSE(Ticker::shared().isRunning());
}

TEST(RevealedFraction, UnderReducedMotionFadesInAtItsValueWithoutDelay) {
    FakeMotionClock clock;
    Reveal reveal({.revealBars = true, .reduced = true}, 0.09, 0.6);
    EXPECT_EQ(reveal.drawn.front(), std::make_pair(0.6, 0.0));
    reveal.window.show();
    for (const auto& [fraction, opacity] : reveal.drawn) EXPECT_EQ(fraction, 0.6);
    clock.run(0.05);
    EXPECT_GT(reveal.fraction->opacity(), 0);
    clock.run(0.05);
    EXPECT_NEAR(reveal.fraction->opacity(), 0.5, 0.01);
    clock.run(0.1);
    EXPECT_EQ(reveal.fraction->opacity(), 1);
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);
    EXPECT_FALSE(Ticker::shared().isRunning());
}

TEST(RevealedFraction, RevealsAgainOnEachAppearanceAndCancelsOnePendingWhenHidden) {
    FakeMotionClock clock;
    Reveal reveal({.revealBars = true}, 0.09, 0.6);
    reveal.window.show();
    clock.run(0.7);
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);

    // Hidden, it goes back to unrevealed; the content hears of it when it is shown again.
    reveal.window.hide();
    EXPECT_FALSE(reveal.fraction->revealed());
    EXPECT_EQ(reveal.fraction->fraction(), 0);
    EXPECT_EQ(reveal.drawn.back(), std::make_pair(0.6, 1.0));
    reveal.window.show();
    EXPECT_EQ(reveal.fraction->fraction(), 0);
    EXPECT_EQ(reveal.drawn.back(), std::make_pair(0.0, 1.0));
    clock.run(0.09 + 0.6);
    EXPECT_EQ(reveal.fraction->fraction(), 0.6);

    // Hidden while waiting out its delay: nothing more is drawn and no frames are asked for.
    reveal.window.hide();
    reveal.window.show();
    clock.run(0.05);
    reveal.window.hide();
    EXPECT_FALSE(Ticker::shared().isRunning());
    const std::size_t seen = reveal.drawn.size();
    clock.run(0.7);
    EXPECT_EQ(reveal.drawn.size(), seen);
    EXPECT_EQ(reveal.fraction->fraction(), 0);
}

// Shimmer --------------------------------------------------------------------------------------------

TEST(Shimmer, TheBandEntersAtTheLeftAndLeavesAtTheRight) {
    struct Row {
        double phase, left, right;
    };
    const Row rows[] = {{0, -90, 0}, {0.5, 55, 145}, {1, 200, 290}};
    for (const Row& row : rows) {
        const QRectF band = Shimmer::band(QRectF(0, 0, 200, 20), row.phase);
        EXPECT_NEAR(band.left(), row.left, 1e-9);
        EXPECT_NEAR(band.right(), row.right, 1e-9);
        EXPECT_EQ(band.height(), 20);
    }
}

// Half-way through a sweep the band lightens the opaque half under it, leaves the clear half clear
// and the opaque part outside it as it was.
TEST(Shimmer, LightensOnlyWhereTheViewIsOpaque) {
    FakeMotionClock clock(1400.7);
    QWidget window;
    window.resize(200, 20);
    HalfFilled& view = *new HalfFilled(&window);
    window.show();
    const QImage plain = drawn(window);
    shimmer(&view, true);
    const QImage swept = drawn(window);
    EXPECT_EQ(swept.pixelColor(20, 10), plain.pixelColor(20, 10));
    // 25 pixels into the 90-pixel band: white at 0.6 × 25/45.
    EXPECT_NEAR(swept.pixelColor(80, 10).red(), 128 + 127 * 0.6 * 25 / 45, 4);
    EXPECT_EQ(swept.pixelColor(120, 10).alpha(), 0);
    EXPECT_EQ(swept.pixelColor(99, 10).alpha(), 255);
    // The same in the window's own picture, on its background.
    const QImage screen = onScreen(window);
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixelColor(20, 10), QColor(128, 128, 128));
    EXPECT_NEAR(screen.pixelColor(80, 10).red(), 170, 4);
    EXPECT_EQ(screen.pixelColor(120, 10), screen.pixelColor(199, 10));

    // A moment later the band has moved on.
    // A tenth of a sweep later the band has moved on to [84, 174]: on screen, where it was is as
    // before, and where it is now is lighter.
    clock.set(1400.7 + 0.14);
    EXPECT_NE(drawn(window).pixelColor(80, 10), swept.pixelColor(80, 10));
    const QImage later = onScreen(window, false);
    EXPECT_EQ(later.pixelColor(80, 10), QColor(128, 128, 128));
    EXPECT_EQ(later.pixelColor(60, 10), QColor(128, 128, 128));
    EXPECT_GT(later.pixelColor(99, 10).red(), 128);
}

// The sweep follows its view: frames while it is shown, active and allowed to move, none otherwise.
TEST(Shimmer, TakesFramesOnlyWhileActiveShownAndAllowedToMove) {
    FakeMotionClock clock;
    Ticker& ticker = Ticker::shared();
    QWidget window;
    auto* view = new HalfFilled(&window);
    Shimmer* effect = shimmer(view, true);
    EXPECT_FALSE(ticker.isRunning());
    window.show();
    EXPECT_TRUE(ticker.isRunning());
    window.hide();
    EXPECT_FALSE(ticker.isRunning());
    window.show();
    EXPECT_EQ(shimmer(view, false), effect);
    EXPECT_FALSE(ticker.isRunning());
    shimmer(view, true);
    EXPECT_TRUE(ticker.isRunning());
    // The panel's motion changes above the view.
    environment::setPanelMotion(&window, reduced);
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_FALSE(effect->isEnabled());
    environment::setPanelMotion(&window, still);
    EXPECT_FALSE(ticker.isRunning());
    environment::setPanelMotion(&window, moving);
    EXPECT_TRUE(ticker.isRunning());
    EXPECT_TRUE(effect->isEnabled());
    view->hide();
    EXPECT_FALSE(ticker.isRunning());
    view->show();
    EXPECT_TRUE(ticker.isRunning());
    delete view;
    EXPECT_FALSE(ticker.isRunning());
}

// Spinning ---------------------------------------------------------------------------------------------

// A quarter of a 0.9-second period on, a turn clockwise has brought the marker from the right to
// the bottom; two views turning at that period stand at the same angle, as drawn into a window.
TEST(Spinning, TurnsWithTheClockAndEveryViewInStep) {
    FakeMotionClock clock(900);
    QWidget window;
    window.resize(100, 40);
    window.setAutoFillBackground(false);
    auto* first = new Marker(&window);
    auto* second = new Marker(&window);
    second->move(50, 0);
    new Spinning(first, 0.9);
    spinWhile(second, true);
    window.show();
    EXPECT_TRUE(Ticker::shared().isRunning());

    EXPECT_TRUE(blue(drawn(window).pixelColor(34, 20)));
    clock.set(900.225);
    EXPECT_NEAR(Spinning::angle(Ticker::shared().now(), 0.9), 90, 1e-9);
    const QImage quarter = drawn(window);
    EXPECT_FALSE(blue(quarter.pixelColor(34, 20)));
    EXPECT_TRUE(blue(quarter.pixelColor(20, 34)));
    EXPECT_EQ(quarter.copy(50, 0, 40, 40), quarter.copy(0, 0, 40, 40));

    // The same in the window's own picture, as the screen gets it.
    const QImage screen = onScreen(window);
    ASSERT_FALSE(screen.isNull());
    for (const int left : {0, 50}) {
        EXPECT_TRUE(blue(screen.pixelColor(left + 20, 34)));
        EXPECT_FALSE(blue(screen.pixelColor(left + 34, 20)));
    }
}

// Under reduced or still motion, or inactive, neither effect is drawn nor asks for frames: the
// views look as they do without.
TEST(ContinuousEffects, NoneUnderReducedOrStillMotionOrWhileInactive) {
    FakeMotionClock clock(1400.7 + 0.225);  // half-way through a sweep, a quarter turn round
    struct Row {
        PanelMotion motion;
        bool active;
    };
    const Row rows[] = {{reduced, true}, {still, true}, {moving, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.motion.reduced << row.motion.still << row.active);
        QWidget window;
        window.resize(200, 60);
        auto* swept = new HalfFilled(&window);
        auto* turned = new Marker(&window);
        turned->move(0, 20);
        environment::setPanelMotion(&window, row.motion);
        const QImage plain = drawn(window);
        const std::vector<motion::ContinuousEffect*> effects = {shimmer(swept, row.active),
                                                                spinWhile(turned, row.active)};
        window.show();
        for (const motion::ContinuousEffect* effect : effects) {
            EXPECT_FALSE(effect->moving());
            EXPECT_FALSE(effect->isEnabled());
            EXPECT_FALSE(effect->isRunning());
        }
        EXPECT_FALSE(Ticker::shared().isRunning());
        EXPECT_EQ(drawn(window), plain);
    }
}

// The avatar's refreshing badge turns its arc; its ring and ground stay where they were.
TEST(Spinning, TheRefreshingBadgeTurnsItsArc) {
    FakeMotionClock clock(900);
    Avatar avatar(Provider::codex, 30, false, Avatar::Badge::refreshing);
    environment::setColorScheme(&avatar, ColorScheme::light);
    avatar.show();
    const QImage start = drawn(avatar);
    clock.set(900.45);
    const QImage half = drawn(avatar);
    // The badge's centre is (25.5, 25.5); the arc starts below-right of it and half a turn later
    // lies above-left.
    EXPECT_LT(start.pixelColor(28, 28).lightness(), start.pixelColor(22, 22).lightness());
    EXPECT_LT(half.pixelColor(22, 22).lightness(), half.pixelColor(28, 28).lightness());
    EXPECT_EQ(half.pixelColor(25, 25), start.pixelColor(25, 25));
    EXPECT_EQ(half.pixelColor(19, 19), start.pixelColor(19, 19));

    environment::setPanelMotion(&avatar, reduced);
    EXPECT_EQ(drawn(avatar), start);
}

// One effect of each kind, shown and hidden and stilled in turn: the ticker runs exactly while
// some active effect is on screen and may move.
TEST(Ticker, NoFramesWhileNoActiveEffectIsVisible) {
    FakeMotionClock clock;
    Ticker& ticker = Ticker::shared();
    QWidget window;
    auto* row = new HalfFilled(&window);
    auto* badge = new Marker(&window);
    Shimmer* sweep = shimmer(row, false);
    Spinning* turn = spinWhile(badge, false);
    window.show();
    EXPECT_FALSE(ticker.isRunning());
    turn->setActive(true);
    EXPECT_TRUE(ticker.isRunning());
    badge->hide();
    EXPECT_FALSE(ticker.isRunning());
    sweep->setActive(true);
    EXPECT_TRUE(ticker.isRunning());
    environment::setPanelMotion(&window, still);
    badge->show();
    EXPECT_FALSE(ticker.isRunning());
    environment::setPanelMotion(&window, moving);
    EXPECT_TRUE(ticker.isRunning());
    window.hide();
    EXPECT_FALSE(ticker.isRunning());
    clock.run(1);
    EXPECT_FALSE(ticker.isRunning());
}

// Percent figures ------------------------------------------------------------------------------------

struct Figure {
    QWidget window;
    PercentText* text = new PercentText(42, 44, 20, 6, Qt::black, Qt::gray, -0.88, &window);

    explicit Figure(PanelMotion motion) { environment::setPanelMotion(&window, motion); }

    qreal baseline() const {
        return text->glyphs().front().origin.y();  // at rest, every digit sits on it
    }
    std::vector<PercentText::Glyph> at(QChar character) const {
        std::vector<PercentText::Glyph> found;
        for (const PercentText::Glyph& glyph : text->glyphs())
            if (glyph.character == character) found.push_back(glyph);
        return found;
    }
};

// 42 → 47 rolls only the units: the 2 leaves upwards and fades, the 7 comes up from below; the 4
// stays. 47 → 42 rolls the other way.
TEST(PercentText, RollsTheDigitsThatChanged) {
    FakeMotionClock clock;
    Figure figure(moving);
    figure.window.show();
    const qreal baseline = figure.baseline();
    const qreal tens = figure.at('4').front().origin.x();
    const qreal units = figure.at('2').front().origin.x();

    figure.text->setValue(47);
    EXPECT_TRUE(figure.text->changing());
    clock.run(0.1);
    ASSERT_EQ(figure.text->glyphs().size(), 3u);
    EXPECT_EQ(figure.at('4').front().origin, QPointF(tens, baseline));
    EXPECT_EQ(figure.at('4').front().opacity, 1);
    const PercentText::Glyph leaving = figure.at('2').front();
    const PercentText::Glyph coming = figure.at('7').front();
    EXPECT_LT(leaving.origin.y(), baseline);
    EXPECT_GT(coming.origin.y(), baseline);
    EXPECT_GT(leaving.opacity, 0);
    EXPECT_LT(leaving.opacity, 1);
    EXPECT_NEAR(leaving.opacity + coming.opacity, 1, 1e-9);
    EXPECT_NEAR(coming.origin.x(), units, 2);
    EXPECT_NEAR(leaving.origin.x(), units, 2);
    clock.run(0.5);
    EXPECT_FALSE(figure.text->changing());
    EXPECT_EQ(figure.text->glyphs().size(), 2u);
    EXPECT_EQ(figure.at('7').front().origin.y(), baseline);
    EXPECT_FALSE(Ticker::shared().isRunning());

    figure.text->setValue(42);
    clock.run(0.1);
    EXPECT_GT(figure.at('7').front().origin.y(), baseline);
    EXPECT_LT(figure.at('2').front().origin.y(), baseline);
}

TEST(PercentText, UnderReducedMotionCrossFadesInPlace) {
    FakeMotionClock clock;
    Figure figure(reduced);
    figure.window.show();
    const qreal baseline = figure.baseline();
    figure.text->setValue(47);
    clock.run(0.1);
    const std::vector<PercentText::Glyph> glyphs = figure.text->glyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    for (const PercentText::Glyph& glyph : glyphs) {
        EXPECT_EQ(glyph.origin.y(), baseline);
        EXPECT_NEAR(glyph.opacity, 0.5, 0.01);
    }
    clock.run(0.1);
    EXPECT_FALSE(figure.text->changing());
    EXPECT_EQ(figure.text->glyphs().size(), 2u);
}

// A hidden figure changes at once and asks for no frames; one hidden mid-change ends it.
TEST(PercentText, HiddenChangesAtOnce) {
    FakeMotionClock clock;
    Figure figure(moving);
    figure.text->setValue(47);
    EXPECT_FALSE(figure.text->changing());
    EXPECT_FALSE(Ticker::shared().isRunning());
    figure.window.show();
    figure.text->setValue(48);
    clock.run(0.1);
    figure.window.hide();
    EXPECT_FALSE(figure.text->changing());
    EXPECT_FALSE(Ticker::shared().isRunning());
    EXPECT_EQ(figure.text->glyphs().size(), 2u);
}

// Digits take equal cells, so a figure is as wide for any digits; a third digit widens it; the
// whole figure is one element named like "42%".
TEST(PercentText, DigitsInEqualCellsAndNamedAsAWhole) {
    PercentText ones(11, 18, 10, 3, Qt::black, Qt::gray, 0);
    PercentText eights(88, 18, 10, 3, Qt::black, Qt::gray, 0);
    EXPECT_EQ(ones.sizeHint(), eights.sizeHint());
    EXPECT_EQ(ones.accessibleName(), QStringLiteral("11%"));
    const int two = ones.sizeHint().width();
    ones.setValue(100);
    EXPECT_GT(ones.sizeHint().width(), two);
    EXPECT_EQ(ones.accessibleName(), QStringLiteral("100%"));
    // Tracking widens each cell.
    PercentText tracked(88, 18, 10, 3, Qt::black, Qt::gray, 2);
    EXPECT_NEAR(tracked.sizeHint().width(), eights.sizeHint().width() + 4, 1);
}

}  // namespace
}  // namespace zumbrel
