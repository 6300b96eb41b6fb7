#include <gtest/gtest.h>

#include "app/support/Rendering.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/ScreenshotStandIn.hpp"
#include "app/kit/Theme.hpp"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace zumbrel {
namespace {

// Compares the three colour channels and leaves alpha out, so a faint violet counts as violet.
// Callers that care about opacity test alpha themselves. A difference of exactly `slack` still
// passes.
bool near(QColor a, QColor b, int slack = 8) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

QImage drawn(QWidget& view, ColorScheme scheme, qreal scale = 2) {
    return testing::renderedIn(view, scheme, scale);
}

// Counts only pixels with an alpha above 200, because near() ignores alpha and would also take the
// thin, half-covered pixels at a rounded edge.
int violetPixels(const QImage& image, ColorScheme scheme) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 200 && near(image.pixelColor(x, y), Theme::violet(scheme), 4)) ++count;
    return count;
}

// ---- Segmented picker

struct SegmentedCase {
    const char* name;
    // May lie outside the labels: with three of them, 3, 1000 and -1 must mark nothing.
    int selected;
    bool anySelected;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const SegmentedCase& c, std::ostream* out) { *out << c.name; }

class Segmented : public ::testing::TestWithParam<SegmentedCase> {};

TEST_P(Segmented, MarksOnlyASelectionThatIsOneOfTheLabels) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SegmentedStandIn picker({QStringLiteral("Off"), QStringLiteral("Text"), QStringLiteral("Meter")},
                                GetParam().selected);
        picker.resize(240, picker.sizeHint().height());
        EXPECT_EQ(picker.height(), 24);
        const QImage image = drawn(picker, scheme);
        EXPECT_EQ(violetPixels(image, scheme) > 0, GetParam().anySelected);
        if (!GetParam().anySelected) continue;
        // The capsule lies behind the selected third only.
        for (int segment = 0; segment < 3; ++segment) {
            // The picker is 240 points wide with an inset of 2 on each side, which leaves 236 for
            // three segments. The sample lies 8 points into the segment: for segment 1 that is 2 *
            // (2 + 78.67 + 8), cut to pixel 177. Row 24 is the middle of the 24-point height at
            // scale 2.
            const int x = static_cast<int>(2 * (2 + 236.0 / 3 * segment + 8));
            EXPECT_EQ(near(image.pixelColor(x, 2 * 12), Theme::violet(scheme), 4), segment == GetParam().selected)
                << "segment " << segment;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SegmentedStandIn, Segmented, ::testing::Values(
    SegmentedCase{"First", 0, true},
    SegmentedCase{"Last", 2, true},
    SegmentedCase{"PastTheEnd", 3, false},
    SegmentedCase{"Negative", -1, false},
    SegmentedCase{"FarOut", 1000, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SegmentedStandIn, WithoutLabelsIsAnEmptyTrack) {
    // Index 0 is out of range here, as there are no labels. The track must still be drawn, which
    // the opaque or tinted pixel at the centre of the 200 by 48 image shows.
    SegmentedStandIn picker({}, 0);
    picker.resize(100, 24);
    const QImage image = drawn(picker, ColorScheme::light);
    EXPECT_EQ(violetPixels(image, ColorScheme::light), 0);
    EXPECT_GT(image.pixelColor(100, 24).alpha(), 0);
}

// ---- Text field

TEST(TextFieldStandIn, EmptyTextAndPlaceholderIsAnEmptyField24High) {
    // Braces, because with round ones C++ would read this line as the declaration of a function.
    TextFieldStandIn field{QString(), QString()};
    EXPECT_EQ(field.sizeHint().height(), 24);
    EXPECT_EQ(field.minimumSizeHint().height(), 24);
    field.resize(200, field.sizeHint().height());
    // Drawn at scale 2, so the image is 400 pixels wide and row 24 is its middle, where text would
    // cross it.
    const QImage image = drawn(field, ColorScheme::light);
    // The white ground all along, no text on it.
    for (int x = 20; x < 380; x += 10) EXPECT_TRUE(near(image.pixelColor(x, 24), Qt::white, 1)) << x;
}

struct FieldCase {
    const char* name;
    QString text;
    QString placeholder;
    // A function of the scheme, so the Theme colours can be passed directly and asked for their
    // value later.
    std::function<QColor(ColorScheme)> ink;
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class Field : public ::testing::TestWithParam<FieldCase> {};

// The darkest (light scheme) pixel's colour is the text's ink.
TEST_P(Field, ShowsTheTextInPrimaryOrThePlaceholderInTertiary) {
    TextFieldStandIn field(GetParam().text, GetParam().placeholder);
    field.resize(200, 24);
    // The large scale gives strokes with pixels that the ink covers fully. At a small scale the
    // darkest pixel could be a blend of ink and ground.
    const QImage image = drawn(field, ColorScheme::light, 4);
    QColor darkest = Qt::white;
    QPoint at;
    // Skips 8 pixels, or 2 points, on each side to keep the field's edge out of the search.
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 8; x < image.width() - 8; ++x)
            if (image.pixelColor(x, y).lightness() < darkest.lightness()) {
                // The comparison is strict, so `at` holds the first of equally dark pixels in
                // reading order. If nothing is darker than white, `at` stays at (0, 0) and the
                // padding check below fails too.
                darkest = image.pixelColor(x, y);
                at = {x, y};
            }
    QColor ink = GetParam().ink(ColorScheme::light);
    // The ink as drawn on the white ground.
    const qreal a = ink.alphaF();
    // Blends the ink over white, channel by channel: c * a + (1 - a). A black ink with alpha 0.25
    // would give 0.75, a light grey. The drawn pixel has this blend in it, not the ink's own
    // colour.
    const QColor expected = QColor::fromRgbF(static_cast<float>(ink.redF() * a + (1 - a)),
                                             static_cast<float>(ink.greenF() * a + (1 - a)),
                                             static_cast<float>(ink.blueF() * a + (1 - a)));
    EXPECT_TRUE(near(darkest, expected, 10)) << darkest.name().toStdString() << " vs " << expected.name().toStdString();
    // Starts after the 7-point padding.
    EXPECT_GE(at.x(), 4 * 7);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(TextFieldStandIn, Field, ::testing::Values(
    FieldCase{"Text", QStringLiteral("~/Projects/zumbrel"), QStringLiteral("Folder"), Theme::primary},
    FieldCase{"Placeholder", QString(), QStringLiteral("Folder"), Theme::tertiary}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- Switch

TEST(SwitchStandIn, DisabledIsDrawnAtHalfOpacity) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (const bool enabled : {true, false}) {
            SwitchStandIn on(true);
            on.setEnabled(enabled);
            const QImage image = drawn(on, scheme);
            // In a switch of 32 by 18 points that is on, x 4 lies on the track and x 21 on the
            // knob. Both are taken at half height.
            const QColor track = image.pixelColor(2 * 4, 2 * 9);
            const QColor knob = image.pixelColor(2 * 21, 2 * 9);
            EXPECT_NEAR(track.alphaF(), enabled ? 1.0 : 0.5, 0.02);
            EXPECT_NEAR(knob.alphaF(), enabled ? 1.0 : 0.5, 0.02);
            EXPECT_TRUE(near(QColor(track.red(), track.green(), track.blue()).toRgb(),
                             enabled ? Theme::violet(scheme) : QColor(track)));
        }
}

TEST(SwitchStandIn, OffHasAFaintTrackAndTheKnobOnTheLeadingSide) {
    SwitchStandIn off(false);
    EXPECT_EQ(off.size(), QSize(32, 18));
    const QImage light = drawn(off, ColorScheme::light);
    // With the switch off the places are reversed: the knob is at x 6, and x 28 shows bare track,
    // whose alpha differs between the schemes.
    EXPECT_TRUE(near(light.pixelColor(2 * 6, 2 * 9), Qt::white, 2));
    EXPECT_NEAR(light.pixelColor(2 * 28, 2 * 9).alphaF(), 0.09, 0.03);
    const QImage dark = drawn(off, ColorScheme::dark);
    EXPECT_NEAR(dark.pixelColor(2 * 28, 2 * 9).alphaF(), 0.16, 0.03);
    EXPECT_EQ(violetPixels(light, ColorScheme::light), 0);
}

// ---- Choosing the stand-in

struct Wrapped {
    // Owns the tree: the layout makes the wrapper a child of this window, which deletes it at the
    // end of the test.
    QWidget window;
    QCheckBox* live = new QCheckBox(QStringLiteral("Live"));
    QWidget* still = new SwitchStandIn(true);
    ScreenshotStandIn* wrapper = nullptr;

    explicit Wrapped(bool screenshot) {
        // Set before the wrapper is built and shown, so the tests see the choice made for a first
        // showing and not a later switch.
        environment::setRenderingForScreenshot(&window, screenshot);
        auto* layout = new QVBoxLayout(&window);
        wrapper = screenshotStandIn(live, still);
        layout->addWidget(wrapper);
        window.show();
    }
};

TEST(ScreenshotStandIn, OutsideAPictureIsTheLiveControlAlone) {
    Wrapped wrapped(false);
    EXPECT_TRUE(wrapped.live->isVisible());
    EXPECT_FALSE(wrapped.still->isVisible());
    // The hidden widget must not add to the size, or the layout would differ from one with the
    // live control alone.
    EXPECT_EQ(wrapped.wrapper->sizeHint(), wrapped.live->sizeHint());
    EXPECT_EQ(wrapped.wrapper->size(), wrapped.live->size());
    // It behaves as itself: a click checks it, focus reaches it.
    const QPointF inside(QRectF(wrapped.live->rect()).center());
    // A checkbox toggles on the release that follows a press inside it, so both events are sent.
    // The button is listed as held during the press and no longer at the release.
    QMouseEvent press(QEvent::MouseButtonPress, inside, wrapped.live->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wrapped.live, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, wrapped.live->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(wrapped.live, &release);
    EXPECT_TRUE(wrapped.live->isChecked());
    EXPECT_EQ(wrapped.wrapper->focusProxy(), wrapped.live);
}

TEST(ScreenshotStandIn, InAPictureIsTheStandInAlone) {
    Wrapped wrapped(true);
    EXPECT_FALSE(wrapped.live->isVisible());
    EXPECT_TRUE(wrapped.still->isVisible());
    EXPECT_EQ(wrapped.wrapper->sizeHint(), wrapped.still->sizeHint());
    // The wrapper has to follow a change while it is on screen, without being built again.
    environment::setRenderingForScreenshot(&wrapped.window, false);
    EXPECT_TRUE(wrapped.live->isVisible());
    EXPECT_FALSE(wrapped.still->isVisible());
}

TEST(ScreenshotStandIn, DrawsLikeTheLiveControlOutsideAPicture) {
    // Both fields stand in one window and one layout, so they get the same width, style and
    // palette, and only the wrapper can make a difference.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bare = new QLineEdit(QStringLiteral("typed"));
    layout->addWidget(bare);
    layout->addWidget(screenshotStandIn(new QLineEdit(QStringLiteral("typed")), new TextFieldStandIn("x", "")));
    window.show();
    QApplication::processEvents();
    // Children are found in the order they were added: the bare field is at 0, the wrapped one at
    // 1.
    auto* wrapped = window.findChildren<QLineEdit*>().at(1);
    ASSERT_EQ(bare->size(), wrapped->size());
    // At most one of them can hold the focus, and its cursor and frame would make the two pictures
    // differ.
    bare->clearFocus();
    wrapped->clearFocus();
    const QImage left = bare->grab().toImage();
    const QImage right = wrapped->grab().toImage();
    // Samples a coarse grid. A field 24 pixels high gives a step of 4 and the rows 1, 5, 9, 13, 17
    // and 21.
    for (int y = 1; y < left.height(); y += left.height() / 5)
        for (int x = 1; x < left.width(); x += left.width() / 7)
            EXPECT_EQ(left.pixelColor(x, y), right.pixelColor(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace zumbrel
