/*
 * Tests the tour from its smallest drawn parts up to its window. Colour checks render a widget off
 * screen with `renderedIn` and then sample pixels through `near`, `shows` and `at`, so they need
 * no visible window. Behaviour tests build a `Tour`, whose install and alerts rows are held in a
 * given state, move its model with `next`, `back` or `goTo`, and read what the view made of it.
 * Two tests use real parts instead: one a `SampleHome` with a linked command, the other a D-Bus
 * daemon of its own. Results that come through the event loop are awaited with `spinUntil` before
 * they are checked.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <vector>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/GettingStartedPresenter.hpp"
#include "app/platform/DBusNotifications.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"
#include "app/support/ShowingServer.hpp"
#include "app/support/SettingsPaneFixture.hpp"
#include "app/support/Rendering.hpp"
#include "app/support/SampleHome.hpp"
#include "app/tour/GettingStartedView.hpp"
#include "app/tour/PictureKit.hpp"
#include "app/tour/TourParts.hpp"
#include "app/tour/TourPicture.hpp"
#include "app/tour/TourPictures.hpp"
#include "app/tour/TourScreen.hpp"
#include "app/tour/TourWindow.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel::testing {
namespace {

using Screen = GettingStartedViewModel::Screen;
using Install = TourInstallModel::State;
using Alerts = TourAlertsModel::State;

// Whether two colours agree within a few steps per channel (and in alpha).
bool near(QColor a, QColor b, int slack = 6) {
    // The slack is inclusive: with 6, a red of 30 matches 36 but not 37. Alpha counts too, so the
    // transparent ground of a rendered picture doesn't pass for an opaque black.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack && std::abs(a.alpha() - b.alpha()) <= slack;
}

// Whether some pixel of `image` inside `area` (device-independent) is near `colour`.
bool shows(const QImage& image, QRectF area, QColor colour, int slack = 6) {
    // Callers give areas in the widget's own coordinates, and the image's ratio turns them into
    // device pixels: QRectF(25, 0, 60, 22) at scale 2 covers columns 50 to 169 and rows 0 to 43.
    const qreal scale = image.devicePixelRatio();
    // Rounds outwards, so pixels only partly covered are searched too. Cutting to the image keeps
    // every read in range; an area wholly outside leaves nothing to search and gives false.
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & image.rect();
    // QRect's bottom() and right() are the last pixels inside, hence `<=`.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (near(image.pixelColor(x, y), colour, slack)) return true;
    return false;
}

// The pixel under a point in the widget's own coordinates, rounded after scaling: (2.5, 11) at
// scale 2 reads device pixel (5, 22). Nothing is clipped here, so the point must lie inside the
// image.
QColor at(const QImage& image, QPointF point) {
    return image.pixelColor((point * image.devicePixelRatio()).toPoint());
}

// A tour model whose install and alerts rows are held, and whose desktop counts status asks.
struct Tour {
    // Counted when the port is called, before its answer has reached the model, so a test can
    // check it straight after the signal that caused the ask.
    int statusAsks = 0;
    std::unique_ptr<GettingStartedViewModel> model;
    int closed = 0;

    // Passing no install state leaves the install model to work its state out from `app`; any
    // other value holds the row there. The callbacks set below capture `this`, so a Tour must stay
    // where it was built.
    explicit Tour(std::optional<Install> install = Install::notLinked, Alerts alerts = Alerts::unknown,
                  AppModel* app = nullptr) {
        TourAlertsModel::Ports ports;
        ports.status = [this] {
            ++statusAsks;
            // The answer is ready at once, but the row changes only when the model has taken it,
            // which tests wait for with `spinUntil`.
            return QtFuture::makeReadyFuture(TourAlertsModel::Status::authorised);
        };
        model = std::make_unique<GettingStartedViewModel>(std::make_unique<TourInstallModel>(app, install),
                                                          std::make_unique<TourAlertsModel>(ports, alerts));
        model->onClose = [this] { ++closed; };
    }
    // Goes forward only, by the order of the Screen values; a screen already passed leaves the
    // model where it is. Each turn relies on next() moving on, so the loop would not end on a
    // screen that next() doesn't leave.
    void goTo(Screen screen) {
        while (model->screen() < screen) model->next();
    }
};

// ---- Picture kit and pictures -----------------------------------------------------------------

TEST(PictureKitTest, PaletteColumnsAndBlocks) {
    const PictureColors dark(ColorScheme::dark), light(ColorScheme::light);
    EXPECT_EQ(dark.ink, QColor(245, 245, 247));
    EXPECT_EQ(light.ink, QColor(0, 0, 0));
    EXPECT_NEAR(dark.shadow.alphaF(), 0.4, 0.01);
    EXPECT_NEAR(light.shadow.alphaF(), 0.08, 0.01);
    // rgb() leaves the alpha out, so this fixes the hairline's hue and not how faint it is.
    EXPECT_EQ(dark.hairline.rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(light.hairline.rgb(), QColor(Qt::black).rgb());

    // The pointer's shape at 36 × 48 is the 18 × 24 one doubled.
    const QPainterPath small = PointerShape(QRectF(0, 0, 18, 24));
    const QPainterPath large = PointerShape(QRectF(0, 0, 36, 48));
    // The loop below uses one index for both paths, so the counts must agree before it runs.
    ASSERT_EQ(small.elementCount(), large.elementCount());
    for (int i = 0; i < small.elementCount(); ++i)
        EXPECT_EQ(QPointF(large.elementAt(i)) , QPointF(small.elementAt(i)) * 2) << i;

    // Meters at 0 and 1: only the track, or the fill over all of it.
    QImage image(QSize(100, 20) * 2, QImage::Format_ARGB32_Premultiplied);
    // The image has 200 × 40 device pixels but is painted and sampled in 100 × 20 coordinates.
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        Meter{0, Qt::blue, 6}.paint(painter, QRectF(0, 0, 100, 6));
        Meter{1, Qt::blue, 6}.paint(painter, QRectF(0, 10, 100, 6));
    }
    // Blue at 15% over white gives about this colour: 255 × 0.85 ≈ 217 for red and green, with
    // blue left at 255.
    EXPECT_TRUE(near(at(image, {50, 3}), QColor(217, 217, 255), 10));
    // The second meter covers y 10 to 16, so y 13 is its middle; sampling near both ends shows
    // that the fill spans the whole track.
    EXPECT_TRUE(near(at(image, {95, 13}), QColor(Qt::blue)));
    EXPECT_TRUE(near(at(image, {5, 13}), QColor(Qt::blue)));

    // One crumb has no separator; each further crumb adds one.
    const QStringList one = {"Settings"}, two = {"Settings", "Profiles"};
    const Breadcrumb single{Qt::red, ":/zumbrel/PlayFill.svg", one, light};
    const Breadcrumb pair{Qt::red, ":/zumbrel/PlayFill.svg", two, light};
    const qreal separator = picture::textWidth(picture::font(12), QStringLiteral("›"));
    EXPECT_NEAR(single.width(), 2 + 18 + 6 + picture::textWidth(picture::font(12), "Settings"), 0.01);
    // The first crumb has the same width in both, so the difference is just gap, separator, gap
    // and the second crumb, which is measured in demi-bold.
    EXPECT_NEAR(pair.width() - single.width(),
                6 + separator + 6 + picture::textWidth(picture::font(12, QFont::DemiBold), "Profiles"), 0.01);
}

TEST(TourPictureTest, EachScreenIsOneImageWithItsLabel) {
    const std::vector<std::pair<Screen, QString>> labels = {
        {Screen::value,
         "Example: claude-work has 70% left and resets in 9 hours, so Zumbrel uses it next. codex-personal has 45% "
         "left and resets in 2.5 days, so it can wait."},
        {Screen::keepGoing,
         "Example: a terminal warns that claude-work is at 92% of its weekly limit. Running zumbrel claude --continue "
         "picks the same conversation back up on claude-personal."},
        {Screen::accounts,
         "Example: Settings, Profiles, with the pointer on Add Profile above two Claude accounts, claude-work and "
         "claude-personal, both logged in."},
        {Screen::projects,
         "Example: the menu bar's Projects tab, where Add Folder adds a project; here the folder api, with Claude "
         "Code pinned to claude-work and Codex on auto."},
        {Screen::terminal, "Example: Settings, Launch, with the Terminal menu open and the pointer on Ghostty."},
        {Screen::launch, "Example: Zumbrel's menu bar icon opens its panel, with the pointer on Launch for claude-work."},
        {Screen::ready, "Example: zumbrel claude in a terminal starts claude-work, auto, with 70% of the week left."},
        {Screen::done, "Example: the right end of the menu bar, where Zumbrel's icon sits next to the clock."},
    };
    for (const auto& [screen, label] : labels) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(screen));
        TourPicture picture(screen);
        EXPECT_EQ(picture.accessibleName(), label);
        // With no child widgets, and no accessible children below, a screen reader meets the
        // drawing as a single graphic whose label says everything, rather than as loose pieces of
        // text.
        EXPECT_TRUE(picture.children().isEmpty());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&picture);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Graphic);
        EXPECT_EQ(element->childCount(), 0);
        EXPECT_GT(picture.heightForWidth(544), 60);
    }
}

// The picture of the terminal choice lists the terminals this system has, as the settings name
// them.
TEST(TourPictureTest, TheTerminalChoiceShowsWhatThisSystemOffers) {
    const QStringList expected = SystemWords::macOSHere ? QStringList{"herdr", "Ghostty", "iTerm", "Terminal"}
                                                        : QStringList{"herdr", "Ghostty", "System Terminal"};
    // The comparison covers the order as well as the names.
    EXPECT_EQ(TerminalChoicePicture::entries(), expected);
}

// The drawn pictures by scheme: the terminal stays dark with a border in the dark scheme only;
// the menu-bar picture's plate follows the scheme.
TEST(TourPictureTest, PicturesFollowTheScheme) {
    struct Case {
        Screen screen;
        ColorScheme scheme;
        QPointF point;
        QColor colour;
    };
    const QColor violet = Theme::violet(ColorScheme::light);
    // Points are in the coordinates of a picture 544 wide. For the terminal, y 8 lies inside it
    // and y 0.25 on its top edge, where the dark scheme has the lighter border colour.
    const std::vector<Case> cases = {
        {Screen::ready, ColorScheme::light, {300, 8}, QColor(30, 30, 33)},
        {Screen::ready, ColorScheme::dark, {300, 8}, QColor(19, 19, 21)},
        {Screen::ready, ColorScheme::dark, {300, 0.25}, QColor(38, 38, 40)},
        {Screen::value, ColorScheme::dark, {200, 3}, PictureColors(ColorScheme::dark).panel},
        {Screen::value, ColorScheme::light, {200, 3}, PictureColors(ColorScheme::light).panel},
        // Only the first account row lies on a raised card; the second has no background.
        {Screen::value, ColorScheme::dark, {300, 9}, PictureColors(ColorScheme::dark).card},
        {Screen::value, ColorScheme::dark, {300, 59}, PictureColors(ColorScheme::dark).panel},
        {Screen::value, ColorScheme::light, {300, 59}, PictureColors(ColorScheme::light).panel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.screen) << " " << static_cast<int>(c.scheme));
        TourPicture picture(c.screen);
        // No layout sizes a picture made on its own, so it takes the height it asks for at this
        // width; the sample points hold only at that size.
        picture.resize(544, picture.heightForWidth(544));
        const QImage image = renderedIn(picture, c.scheme, 2);
        EXPECT_TRUE(near(at(image, c.point), c.colour, 8)) << at(image, c.point).name(QColor::HexArgb).toStdString();
    }
    // The menu-bar picture's edge: lighter than just inside it in the dark scheme (a faint white
    // border), the same in the light scheme (none).
    for (const auto& [scheme, bordered] : {std::pair{ColorScheme::dark, true}, {ColorScheme::light, false}}) {
        TourPicture picture(Screen::done);
        picture.resize(544, picture.heightForWidth(544));
        const QImage image = renderedIn(picture, scheme, 2);
        // At scale 2 these read device rows 0 and 4 of the same column, so the difference shows
        // the border and not a change along the bar.
        const int edge = at(image, {272, 0.1}).lightness(), inside = at(image, {272, 2}).lightness();
        // Compares two truth values: the dark scheme must differ by at least 4 steps of lightness,
        // and the light scheme must stay below that.
        EXPECT_EQ(edge - inside >= 4, bordered) << edge << " " << inside;
    }
    // The menu bar's mark plate: violet in light, 139, 112, 255 in dark; it sits under the callout.
    for (const auto& [scheme, plate] :
         {std::pair{ColorScheme::light, violet}, {ColorScheme::dark, QColor(139, 112, 255)}}) {
        TourPicture picture(Screen::done);
        picture.resize(544, picture.heightForWidth(544));
        const QImage image = renderedIn(picture, scheme, 2);
        // The area starts at x 544 − 49 − 80 − 3 = 412 and is 6 × 4 in size. Any one pixel of the
        // plate's colour in it is enough, so the check doesn't hang on an exact position.
        EXPECT_TRUE(shows(image, QRectF(544 - 49 - 80 - 3, 2, 6, 4), plate, 4));
    }
}

// The launch picture's panel shadow (blurred by 15, 12 points down) fades out inside the picture
// instead of being cut by its bottom edge.
TEST(TourPictureTest, TheLaunchPanelsShadowFitsThePicture) {
    TourPicture picture(Screen::launch);
    picture.resize(544, picture.heightForWidth(544));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        // The picture is drawn on a transparent ground, so where only the shadow falls a pixel's
        // alpha is the shadow's strength.
        const QImage image = renderedIn(picture, scheme, 2).convertToFormat(QImage::Format_ARGB32);
        // The strongest shadow in each of the picture's last rows, under the panel.
        const auto strongest = [&](int row) {
            // Takes the strongest alpha across the full width, so a cut shadow is found wherever
            // along the edge it happens.
            int alpha = 0;
            for (int x = 0; x < image.width(); ++x) alpha = std::max(alpha, qAlpha(image.pixel(x, row)));
            return alpha;
        };
        // Nearly nothing may be left in the last device row: 2 of 255 is under 1%. A shadow cut
        // off by the edge would still be stronger there.
        EXPECT_LE(strongest(image.height() - 1), 2);
        // Yet it is there: a soft band under the panel, fading towards the edge (the picture leaves
        // a little more room below for the pointer).
        const int band = strongest(image.height() - 2 * 20);
        EXPECT_GT(band, 2);
        // The upper bound tells a soft shadow from the panel itself or another solid shape
        // reaching down this far.
        EXPECT_LT(band, 36);
    }
}

// ---- Screens ------------------------------------------------------------------------------------

TEST(TourScreenTest, HeadingsByScreen) {
    for (const Screen screen : GettingStartedViewModel::allScreens) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(screen));
        TourScreenView view(screen, Install::installed, nullptr);
        // Each screen has either a step chip or the mark, never both and never neither.
        const bool step = TourCopy::isStep(screen);
        EXPECT_EQ(view.chip() != nullptr, step);
        EXPECT_EQ(view.mark() != nullptr, !step);
        EXPECT_EQ(view.picture()->screen(), screen);
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(view.titleText());
        ASSERT_TRUE(title);
        EXPECT_EQ(title->role(), QAccessible::Heading);
    }
    TourScreenView terminal(Screen::terminal, Install::installed, nullptr);
    EXPECT_EQ(terminal.chip()->accessibleName(), "Step 3 of 4: Terminal");
    TourScreenView launch(Screen::launch, Install::installed, nullptr);
    EXPECT_EQ(launch.chip()->accessibleName(), "Step 4 of 4: Launch");
}

TEST(TourScreenTest, ChipsByScheme) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(scheme));
        StepChip chip(3, QStringLiteral("Terminal"));
        const QImage image = renderedIn(chip, scheme, 2);
        // Three parts from the leading edge: the chip's own fill at x 2.5, violet at x 7, and the
        // label somewhere from x 25 on. The label is searched for, with more slack, because
        // antialiased strokes have few pixels of the full colour.
        EXPECT_TRUE(near(at(image, {2.5, 11}), TourPalette(scheme).chipFill, 8));
        EXPECT_TRUE(near(at(image, {7, 11}), Theme::violet(scheme), 8));
        EXPECT_TRUE(shows(image, QRectF(25, 0, 60, 22), TourPalette(scheme).chipText, 12));
    }
}

TEST(TourScreenTest, TitlesAreInkByScheme) {
    for (const auto& [scheme, ink] :
         {std::pair{ColorScheme::light, QColor(0, 0, 0)}, {ColorScheme::dark, QColor(245, 245, 247)}}) {
        TourScreenView view(Screen::accounts, Install::installed, nullptr);
        environment::setColorScheme(&view, scheme);
        view.resize(544, 420);
        // Checked twice: here the colour the text reports for its first character, and below the
        // pixels it draws.
        EXPECT_EQ(view.titleText()->colourAt(0), ink);
        const QImage image = renderedIn(*view.titleText(), scheme, 2);
        EXPECT_TRUE(shows(image, QRectF(0, 0, 60, view.titleText()->height()), ink, 10));
    }
}

TEST(TourScreenTest, TheReadyCopyFollowsTheInstallStateInPlace) {
    struct Case {
        Install install;
        QString lead;
        QString detail;
    };
    // Only the missing link changes the lead; the other three states share it and differ in the
    // detail line.
    const std::vector<Case> cases = {
        {Install::checking, "Everything else lives in the menu bar. Add your first account and you're off.",
         "Checking your terminal…"},
        {Install::installed, "Everything else lives in the menu bar. Add your first account and you're off.",
         "zumbrel is ready in new terminals."},
        {Install::linkedNotFound, "Everything else lives in the menu bar. Add your first account and you're off.",
         "The command is linked, but new terminals don't find it yet. Settings › Command Line shows how to fix it."},
        {Install::notLinked, "Install the zumbrel command for your terminal. Then add your first account and you're off.",
         "Adds one link in ~/.local/bin. Skipping is fine: it's in Settings › Command Line whenever you want it."},
    };
    TourScreenView view(Screen::ready, Install::checking, nullptr);
    // Kept to show that later states reword this same text object. Building the screen anew would
    // give another pointer and fail the check in the loop.
    RunsText* const lead = view.leadText();
    for (const auto& c : cases) {
        view.setInstall(c.install);
        EXPECT_EQ(view.leadText(), lead);
        EXPECT_EQ(view.leadText()->plainText(), c.lead);
        EXPECT_EQ(view.detailText()->plainText(), c.detail);
    }
    // The command is a code span.
    view.setInstall(Install::notLinked);
    // "Install the " takes 12 characters, so index 13 falls on the "u" of zumbrel, inside the code
    // span.
    EXPECT_EQ(view.leadText()->colourAt(13), TourPalette(ColorScheme::light).code);
}

TEST(TourScreenTest, AlertsRowByState) {
    struct Case {
        Alerts state;
        QString title;
        bool button;
        QString buttonText;
    };
    const std::vector<Case> cases = {
        {Alerts::unknown, "Get a heads-up before you hit a limit", true, "Turn On Alerts"},
        {Alerts::allowed, "Get a heads-up before you hit a limit", false, ""},
        {Alerts::off, "Alerts are off for Zumbrel", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.state));
        TourAlertsModel model(TourAlertsModel::Ports{}, c.state, true);
        AlertsRow row(model);
        row.resize(544, row.sizeHint().height());
        EXPECT_EQ(row.title(), c.title);
        // The row is never shown, so isVisible() would be false in every case; isVisibleTo asks
        // whether the button would appear if the row did.
        EXPECT_EQ(row.button()->isVisibleTo(&row), c.button);
        if (c.button) {
            EXPECT_EQ(row.button()->text(), c.buttonText);
        }
        EXPECT_EQ(row.button()->focusPolicy(), Qt::NoFocus);
    }
    TourAlertsModel off(TourAlertsModel::Ports{}, Alerts::off, true);
    EXPECT_EQ(AlertsRow(off).subtitle(),
              "No notification service answers in this desktop session; start one to hear before a limit.");
}

// ---- View ---------------------------------------------------------------------------------------

TEST(GettingStartedViewTest, DotsAtBothEnds) {
    // The two ends cover both extremes: at 0 no dot is done yet, at 7 none lies ahead.
    for (const auto& [current, scheme] : {std::pair{0, ColorScheme::light}, {7, ColorScheme::dark}}) {
        StepDots dots(current);
        const QImage image = renderedIn(dots, scheme, 2);
        const TourPalette palette(scheme);
        EXPECT_EQ(dots.accessibleName(), QStringLiteral("Screen %1 of 8").arg(current + 1));
        for (int i = 0; i < 8; ++i) {
            // Where a dot sits depends on the current one as well, since that one is 18 wide and
            // the others 6, which shifts the dots after it.
            const QRectF capsule = StepDots::capsule(i, current);
            EXPECT_EQ(capsule.width(), i == current ? 18 : 6);
            const QColor expected = i == current ? Theme::violet(scheme) : i < current ? palette.dotDone : palette.dotAhead;
            EXPECT_TRUE(near(at(image, capsule.center()), expected)) << i;
        }
    }
}

TEST(GettingStartedViewTest, FooterFollowsTheScreenAndTheCheckDimsTheButton) {
    Tour tour(Install::checking);
    GettingStartedView view(*tour.model);
    EXPECT_EQ(view.secondaryButton()->text(), "Skip");
    EXPECT_EQ(view.primaryButton()->text(), "Next");
    EXPECT_TRUE(view.primaryButton()->hasArrow());
    // Neither button takes the focus, so key presses aren't caught by a button on their way to the
    // window, which drives the tour by keys.
    EXPECT_EQ(view.primaryButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view.secondaryButton()->focusPolicy(), Qt::NoFocus);
    view.primaryButton()->click();
    EXPECT_EQ(tour.model->screen(), Screen::keepGoing);
    EXPECT_EQ(view.dots()->current(), 1);

    // The view is already open here and follows the model through each screen on the way.
    tour.goTo(Screen::ready);
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(view.primaryButton()->labelOpacity(), 0.45);
    // Qt ignores click() on a disabled button, so the tour stays on this screen while the check is
    // running.
    view.primaryButton()->click();
    EXPECT_EQ(tour.model->screen(), Screen::ready);
}

TEST(GettingStartedViewTest, SkipForNowShowsTheNotInstalledCard) {
    Tour tour(Install::notLinked);
    // The model moves before the view exists, so this also covers a view that opens on a later
    // screen.
    tour.goTo(Screen::ready);
    GettingStartedView view(*tour.model);
    EXPECT_EQ(view.primaryButton()->text(), "Install the CLI");
    EXPECT_FALSE(view.primaryButton()->hasArrow());
    view.secondaryButton()->click();
    ASSERT_EQ(tour.model->screen(), Screen::done);
    CLIResultLine* card = view.screenView()->resultLine();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), "The zumbrel command isn't installed");
    EXPECT_EQ(card->detail(), "That's fine: add it any time in Settings › Command Line.");
    // The card is rendered by itself, outside the screen's layout, so it needs a size first; the
    // sample points count from its own corner.
    card->resize(544, card->heightForWidth(544));
    const QImage image = renderedIn(*card, ColorScheme::light, 2);
    EXPECT_TRUE(near(at(image, {14 + 2, 12.5 + 9}), QColor(174, 174, 178), 8));
    EXPECT_TRUE(near(at(image, {300, 3}), QColor(242, 242, 245), 4));
    EXPECT_EQ(view.primaryButton()->text(), "Open Zumbrel");
}

TEST(GettingStartedViewTest, TheReadyScreenRewordsItselfWhenTheLinkCheckAnswers) {
    QTemporaryDir folder;
    const std::filesystem::path bundled = folder.path().toStdString() + "/Zumbrel.app/Contents/Helpers/zumbrel";
    std::filesystem::create_directories(bundled.parent_path());
    std::ofstream(bundled) << "#!/bin/sh\n";
    // Made with `new` because the tour's model becomes its parent below and deletes it; on the
    // stack it would be destroyed twice.
    auto* home = new SampleHome({}, Time(std::chrono::sys_days(std::chrono::year{2026} / 3 / 14)), {},
                                bundled.string());
    AppModel& app = home->model();
    std::filesystem::create_directories(app.commandLine().cliLinkLocation().parent_path());
    // The link must be in place before the tour reaches the ready screen, or the state would be
    // that of a missing link instead of a running check.
    std::filesystem::create_symlink(bundled, app.commandLine().cliLinkLocation());
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Holds the check open until the test lets it answer, so the waiting state can be looked at
    // without a race. It has to run off the test's thread, which sets the flag only later. The
    // flag is shared and atomic because the callback reads it from there and may outlive this
    // scope.
    app.commandLine().setResolveCLICommand([answered](const CLILink&, std::stop_token) {
        while (!*answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string("zumbrel");
    });

    Tour tour(std::nullopt, Alerts::unknown, &app);
    // A QObject deletes its children after the derived class's own members are gone, so the app
    // model outlives whatever the tour's model holds of it.
    home->setParent(tour.model.get());
    // Stops one screen short, so that the step onto the ready screen happens with the view
    // watching.
    tour.goTo(Screen::launch);
    GettingStartedView view(*tour.model);
    tour.model->next();
    TourScreenView* const screen = view.screenView();
    ASSERT_EQ(tour.model->install().state(), Install::checking);
    EXPECT_EQ(screen->detailText()->plainText(), "Checking your terminal…");
    EXPECT_FALSE(view.primaryButton()->isEnabled());

    *answered = true;
    // Runs the event loop, which the answer needs to get back to the model.
    ASSERT_TRUE(spinUntil([&] { return tour.model->install().state() == Install::installed; }));
    // The same screen object with new words: the answer rewords the screen and doesn't slide in
    // another.
    EXPECT_EQ(view.screenView(), screen);
    EXPECT_EQ(screen->detailText()->plainText(), "zumbrel is ready in new terminals.");
    EXPECT_TRUE(view.primaryButton()->isEnabled());
    EXPECT_DOUBLE_EQ(view.primaryButton()->labelOpacity(), 1);
}

TEST(GettingStartedViewTest, ScreensSlideByDirectionOrFadeUnderReducedMotion) {
    struct Case {
        bool reduced;
        bool forward;
        qreal newFrom;
        qreal oldTo;
    };
    // Forward, the new screen comes in from 640, the window's width, while the old one leaves to
    // −640; going back mirrors both. Under reduced motion nothing travels, so all offsets are 0.
    const std::vector<Case> cases = {{false, true, 640, -640}, {false, false, -640, 640}, {true, true, 0, 0},
                                     {true, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.reduced << c.forward);
        Tour tour;
        // A screen in the middle, so there is a neighbour to move to in either direction.
        tour.goTo(Screen::projects);
        GettingStartedView view(*tour.model);
        // Set before the move, because the transition is recorded when the screen changes.
        view.setReducedMotion(c.reduced);
        if (c.forward) {
            tour.model->next();
        } else {
            tour.model->back();
        }
        ASSERT_TRUE(view.lastTransition());
        EXPECT_EQ(view.lastTransition()->slides, !c.reduced);
        EXPECT_EQ(view.lastTransition()->newFrom, c.newFrom);
        EXPECT_EQ(view.lastTransition()->oldTo, c.oldTo);
        EXPECT_EQ(view.screenView()->screen(), tour.model->screen());
    }
}

TEST(GettingStartedViewTest, TheAlertsRowIsRefreshedOnlyOnItsScreen) {
    Tour tour;
    GettingStartedView view(*tour.model);
    EXPECT_EQ(tour.statusAsks, 0);
    // The first screen has no alerts row, so news about the service asks nothing.
    emit tour.model->alerts().serviceChanged();
    EXPECT_EQ(tour.statusAsks, 0);
    tour.model->next();
    // Arriving on the row's screen asks once by itself; the answer, authorised, becomes `allowed`.
    ASSERT_TRUE(spinUntil([&] { return tour.model->alerts().state() == Alerts::allowed; }));
    EXPECT_EQ(tour.statusAsks, 1);
    emit tour.model->alerts().serviceChanged();
    EXPECT_EQ(tour.statusAsks, 2);
    // Coming back to the app asks again.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(tour.statusAsks, 3);
    tour.model->next();
    // With the row's screen left behind, neither signal may ask again: the count stays at 3.
    emit tour.model->alerts().serviceChanged();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(tour.statusAsks, 3);
    ASSERT_TRUE(view.screenView()->alertsRow() == nullptr);
}


using TourBusTest = SettingsPaneFixture;

TEST_F(TourBusTest, AServerTakingTheNameTurnsTheRowOn) {
    PrivateBus bus;
    if (!bus.start()) GTEST_SKIP() << bus.problem().toStdString();
    app->notifications().install(std::make_shared<DBusNotifications>(bus.connect(QStringLiteral("app"))));
    GettingStartedViewModel model(app->makeTourInstall(), app->makeTourAlerts());
    GettingStartedView view(model);
    model.next();
    ASSERT_TRUE(view.screenView()->alertsRow());
    // Nobody owns the notifications name yet and this bus starts no services, so the row settles
    // on off.
    ASSERT_TRUE(spinUntil([&] { return model.alerts().state() == Alerts::off; }));
    EXPECT_EQ(view.screenView()->alertsRow()->title(), "Alerts are off for Zumbrel");

    ShowingServer server;
    QDBusConnection connection = bus.connect(QStringLiteral("server"));
    // The object goes up before the name is taken: the name's appearance is what makes the app
    // ask, and by then something has to answer at this path.
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // Nothing here refreshes the row by hand; the change of the name's owner alone has to reach
    // it.
    ASSERT_TRUE(spinUntil([&] { return model.alerts().state() == Alerts::allowed; }));
    EXPECT_FALSE(view.screenView()->alertsRow()->button()->isVisibleTo(view.screenView()->alertsRow()));
    connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// ---- Window ---------------------------------------------------------------------------------------

void press(QWidget& window, int key, bool repeat = false) {
    // Sent straight to the window, so it needs neither focus nor to be on screen, and it has been
    // handled by the time the call returns. sendEvent doesn't take ownership, which is why the
    // event can live on the stack.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
}

TEST(TourWindowTest, KeysDriveTheTour) {
    Tour tour(Install::installed);
    TourWindow window(*tour.model);
    EXPECT_EQ(window.windowTitle(), "Getting Started");
    EXPECT_EQ(window.size(), QSize(640, 520));
    press(window, Qt::Key_Return);
    // A held key sends repeats. Only the first press counts, so the tour is one screen on and not
    // three.
    press(window, Qt::Key_Return, true);
    press(window, Qt::Key_Return, true);
    EXPECT_EQ(tour.model->screen(), Screen::keepGoing);
    press(window, Qt::Key_Enter);
    press(window, Qt::Key_Right);
    EXPECT_EQ(tour.model->screen(), Screen::projects);
    press(window, Qt::Key_Left);
    EXPECT_EQ(tour.model->screen(), Screen::accounts);
    EXPECT_EQ(tour.closed, 0);
    press(window, Qt::Key_Escape);
    EXPECT_EQ(tour.closed, 1);
    // A key with no meaning here leaves the screen as it was.
    press(window, Qt::Key_A);
    EXPECT_EQ(tour.model->screen(), Screen::accounts);
}

TEST(TourWindowTest, PresenterRestoresAMinimisedTourAndReopensAClosedOne) {
    GettingStartedPresenter presenter({});
    // Set before the first show(), which is when the presenter needs a window; a real TourWindow
    // lets the test see it minimised and hidden.
    presenter.ports().makeWindow = [](GettingStartedViewModel& model) -> std::unique_ptr<TourWindowPort> {
        return std::make_unique<TourWindow>(model);
    };
    presenter.show();
    auto* window = dynamic_cast<TourWindow*>(presenter.window());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    presenter.model()->next();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    presenter.show();
    // A second show() brings back the same window on the screen the user had reached, instead of
    // starting over.
    EXPECT_EQ(presenter.window(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(presenter.model()->screen(), Screen::keepGoing);

    press(*window, Qt::Key_Escape);
    // Read before the next show(), which may replace the window; `window` isn't used after that.
    EXPECT_FALSE(window->isVisible());
    presenter.show();
    EXPECT_NE(presenter.window(), nullptr);
    // A closed tour starts again from the first screen, unlike a minimised one. The pointers
    // aren't compared, since a new window could get the old one's address.
    EXPECT_EQ(presenter.model()->screen(), Screen::value);
    EXPECT_TRUE(dynamic_cast<TourWindow*>(presenter.window())->isVisible());
}

}  // namespace
}  // namespace zumbrel::testing
