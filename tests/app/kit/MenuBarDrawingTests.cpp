/*
 * Checks the menu bar drawing by its pixels, for the wide label and for the square tray form, in
 * light and dark. Each test builds a MenuBarContent, renders it and either collects the pixels
 * that fully have a given colour or samples single points whose place follows from the layout.
 * Colours come from Theme, so a change of palette doesn't break the tests, whereas a change of
 * sizes or positions needs the sample points worked out again. The last test covers the sizes
 * offered by the tray icon.
 */
#include <gtest/gtest.h>

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/MenuBarDrawing.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

using Tint = MenuBarContent::Tint;
using Body = MenuBarContent::Body;

constexpr ColorScheme schemes[] = {ColorScheme::light, ColorScheme::dark};

// Gives the tests the common case, a normal tint without a spark, so that each names only what it
// varies.
MenuBarContent content(Body body, Tint tint = Tint::normal, bool spark = false) {
    return MenuBarContent{std::move(body), tint, spark, "Zumbrel"};
}

const char* name(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

// Fully covered pixels of the colour, give or take rounding.
bool solid(const QColor& pixel, const QColor& colour) {
    // Full alpha is required, which leaves out antialiased edges: their blended colours could
    // otherwise pass for another colour or hide a missing one. The slack of 2 per channel absorbs
    // rounding.
    return pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= 2 &&
           std::abs(pixel.green() - colour.green()) <= 2 && std::abs(pixel.blue() - colour.blue()) <= 2;
}

// Coordinates are device pixels, so `fromX` must already include the scale. Points come row by row
// from the top.
std::vector<QPoint> solidPixels(const QImage& image, const QColor& colour, int fromX = 0) {
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x)
            if (solid(image.pixelColor(x, y), colour)) found.push_back({x, y});
    return found;
}

// The ink of the mark and the text when no tint applies; the tests use it both to find the mark
// and to check that text stays untinted.
QColor untinted(ColorScheme scheme) { return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(29, 29, 29); }

// The label at scale 2 and the tray form at 48 pixels, as one list of pictures to check alike.
struct Drawn {
    std::string form;
    QImage image;
};
// The order matters: the spark test takes index 0 for the label and index 1 for the tray form.
std::vector<Drawn> bothForms(const MenuBarContent& shown, ColorScheme scheme) {
    return {{"label", MenuBarDrawing::label(shown, scheme, 2)}, {"tray", MenuBarDrawing::tray(shown, scheme, 48)}};
}

TEST(MenuBarDrawing, TheTintColoursTheMarkAndNeverTheText) {
    for (const ColorScheme scheme : schemes) {
        const struct {
            Tint tint;
            QColor colour;
        } tints[] = {{Tint::normal, untinted(scheme)},
                     {Tint::warning, Theme::warning(scheme)},
                     {Tint::critical, Theme::critical(scheme)}};
        for (const auto& [tint, colour] : tints) {
            for (const Body& body : {Body(MenuBarContent::Mark{}), Body(MenuBarContent::Text{"Claude\u00B7W 58%"}),
                                     Body(MenuBarContent::Meter{0.5, 50, Provider::codex})}) {
                for (const Drawn& drawn : bothForms(content(body, tint), scheme)) {
                    SCOPED_TRACE(::testing::Message() << name(scheme) << " " << static_cast<int>(tint) << " body "
                                                      << body.index() << " " << drawn.form);
                    // A count above 40 asks for a real area of the colour, not a few stray pixels.
                    EXPECT_GT(solidPixels(drawn.image, colour).size(), 40u);
                    // The normal ink is left out of this check because the label's text keeps it
                    // under each tint, so finding it beside a warning colour is right.
                    for (const auto& other : tints)
                        if (other.tint != tint && other.tint != Tint::normal) {
                            EXPECT_TRUE(solidPixels(drawn.image, other.colour).empty());
                        }
                }
            }
            // The label's text, right of the mark (2 + 20.4 + 6 pixels in), keeps the menu bar's ink.
            const QImage text = MenuBarDrawing::label(content(MenuBarContent::Text{"Claude\u00B7W 58%"}, tint), scheme, 2);
            // 22 pixels of menu bar height at scale 2.
            EXPECT_EQ(text.height(), 44);
            EXPECT_GT(text.width(), 120);
            // The mark ends and the text starts at 2 + 20.4 + 6 = 28.4, which is 56.8 device
            // pixels at scale 2; searching from 57 therefore sees text only.
            EXPECT_GT(solidPixels(text, untinted(scheme), 57).size(), 40u) << name(scheme);
            if (tint != Tint::normal) {
                EXPECT_TRUE(solidPixels(text, colour, 57).empty()) << name(scheme);
            }
        }
    }
}

// The shortest distance between a pixel of one list and one of the other.
double closest(const std::vector<QPoint>& a, const std::vector<QPoint>& b) {
    double best = std::numeric_limits<double>::infinity();
    for (const QPoint& p : a)
        for (const QPoint& q : b) best = std::min(best, std::hypot(p.x() - q.x(), p.y() - q.y()));
    return best;
}

TEST(MenuBarDrawing, TheSparkIsGoldAtTheTopRightAndCutsARingOutOfTheMark) {
    for (const ColorScheme scheme : schemes) {
        // The text body is left out here, since with a spark it has no mark to cut a ring from; it
        // is checked at the end.
        for (const Body& body : {Body(MenuBarContent::Mark{}), Body(MenuBarContent::Meter{0.5, 50, Provider::claude})}) {
            const auto plain = bothForms(content(body), scheme);
            const auto sparked = bothForms(content(body, Tint::normal, true), scheme);
            for (std::size_t form = 0; form < plain.size(); ++form) {
                SCOPED_TRACE(::testing::Message() << name(scheme) << " body " << body.index() << " " << plain[form].form);
                // Shows that gold comes from the spark alone, so the gold pixels found below can
                // be taken as its shape.
                EXPECT_TRUE(solidPixels(plain[form].image, Theme::gold(scheme)).empty());
                const QImage& image = sparked[form].image;
                const auto gold = solidPixels(image, Theme::gold(scheme));
                // The mark's ink; the label's percentage, right of the bar, is in the same ink.
                auto mark = solidPixels(image, untinted(scheme));
                // The mark ends at 2 + 20.4 = 22.4 and the bar starts at 28.4, so a cut at 26, or
                // 52 device pixels, falls in the gap between them. With the percentage left in,
                // markBox would reach far to the right and the spark would no longer seem to be at
                // the corner.
                if (form == 0) std::erase_if(mark, [](const QPoint& p) { return p.x() >= 2 * 26; });
                // These stop the test when a shape is missing, as the boxes would stay null and
                // the distance infinite below.
                ASSERT_GT(gold.size(), 40u);
                ASSERT_GT(mark.size(), 40u);
                // The spark sits over the mark's top-right corner.
                QRect goldBox, markBox;
                // Uniting with a null rectangle gives the other one, so the first pixel sets the
                // box and the later ones widen it.
                for (const QPoint& p : gold) goldBox |= QRect(p, QSize(1, 1));
                for (const QPoint& p : mark) markBox |= QRect(p, QSize(1, 1));
                EXPECT_GT(goldBox.center().x(), markBox.center().x());
                EXPECT_LT(goldBox.center().y(), markBox.center().y());
                EXPECT_GT(goldBox.right(), markBox.right());
                // A clear outline (1.5 pixels wide, 3 device pixels here) parts the two: close,
                // never touching.
                const double gap = closest(gold, mark);
                // Touching pixels would be 1 apart. The bound lies a little under the 3 device
                // pixels of the outline to allow for antialiased edges, which belong to neither
                // list; the upper bound catches a spark that has drifted away from the mark.
                EXPECT_GE(gap, 2.5);
                EXPECT_LE(gap, 10);
            }
        }
    }
    // Before a text the spark stands alone, in place of the mark.
    const QImage text = MenuBarDrawing::tray(content(MenuBarContent::Text{"x"}, Tint::normal, true), ColorScheme::dark, 48);
    // Ten times the usual threshold, because the spark now takes the place of the mark instead of
    // sitting small on its corner.
    EXPECT_GT(solidPixels(text, Theme::gold(ColorScheme::dark)).size(), 400u);
    EXPECT_TRUE(solidPixels(text, Qt::white).empty());
}

TEST(MenuBarDrawing, TheBarFillsByTheUsedShareWithinItsTrack) {
    struct Case {
        // A share where 1 is the full bar. The cases go below 0 and far above 1, since the drawing
        // must clamp: -0.5 looks like 0, and 1.5 and 1e300 look like 1.
        double used;
        bool leftFilled;
        bool rightFilled;
    };
    const Case cases[] = {{-0.5, false, false}, {0, false, false}, {0.5, true, false},
                          {1, true, true},      {1.5, true, true}, {1e300, true, true}};
    for (const ColorScheme scheme : schemes) {
        const QColor fill = Theme::provider(Provider::antigravity, scheme);
        for (const Case& c : cases) {
            // The percentage is 0 in each case although `used` varies, so the bar has to follow
            // `used` and not the number.
            const MenuBarContent shown = content(MenuBarContent::Meter{c.used, 0, Provider::antigravity});
            // Points a sixth of the bar in from each end, on its middle line, and one past its end:
            // the label's bar is 30 × 5 pixels from x 28.4 in a 22-pixel height; the tray's runs
            // along the bottom edge.
            struct Sample {
                std::string form;
                QImage image;
                QPoint left, right;
                // Only the label has a point past the end; the tray's bar leaves no comparable
                // spot beside it.
                std::optional<QPoint> past;
            };
            // The label's bar runs from 28.4 to 58.4, so a sixth in from each end is about 33 and
            // 53, and 61 lies just past it; doubled for the scale these are x 66, 106 and 122, on
            // the middle row of 44. At half use the fill ends at 43.4, between the first two
            // points. In the tray 8 and 40 are a sixth and five sixths of 48.
            const Sample samples[] = {
                {"label", MenuBarDrawing::label(shown, scheme, 2), QPoint(2 * 33, 22), QPoint(2 * 53, 22), QPoint(2 * 61, 22)},
                {"tray", MenuBarDrawing::tray(shown, scheme, 48), QPoint(8, 43), QPoint(40, 43), std::nullopt},
            };
            for (const Sample& sample : samples) {
                SCOPED_TRACE(::testing::Message() << name(scheme) << " used " << c.used << " " << sample.form);
                for (const auto& [point, filled] : {std::pair(sample.left, c.leftFilled), std::pair(sample.right, c.rightFilled)}) {
                    const QColor pixel = sample.image.pixelColor(point);
                    if (filled) {
                        EXPECT_TRUE(solid(pixel, fill)) << point.x();
                    } else {
                        // The track: faint, never the provider's colour.
                        EXPECT_GT(pixel.alpha(), 20) << point.x();
                        EXPECT_LT(pixel.alpha(), 80) << point.x();
                    }
                }
                if (sample.past) {
                    // An overlong share must not spill out of the track, which 1e300 would do
                    // plainly without a clamp.
                    EXPECT_EQ(sample.image.pixelColor(*sample.past).alpha(), 0);
                }
                // The two samples could miss a sliver or a rounded cap at the left end, so the
                // whole image is searched when nothing is used.
                if (c.used <= 0) {
                    EXPECT_TRUE(solidPixels(sample.image, fill).empty());
                }
            }
        }
    }
}

TEST(MenuBarDrawing, TheTrayFormIsSquareAtEverySize) {
    // Mixes long texts, the three bodies, tints and sparks, because a wide text is what would most
    // easily push the picture out of its square.
    const std::vector<MenuBarContent> shown = {
        content(MenuBarContent::Mark{}),
        content(MenuBarContent::Mark{}, Tint::critical, true),
        content(MenuBarContent::Text{"Codex\u00B7T 58% \u00B7 3h"}),
        content(MenuBarContent::Text{"Codex\u00B7T 58% \u00B7 3h"}, Tint::normal, true),
        content(MenuBarContent::Meter{0.25, 75, Provider::claude}, Tint::warning, true),
    };
    for (const MenuBarContent& each : shown) {
        SCOPED_TRACE(::testing::Message() << "body " << each.body.index() << " spark " << each.spark);
        for (const int pixels : {16, 22, 24, 32, 44, 48, 96}) {
            const QImage image = MenuBarDrawing::tray(each, ColorScheme::light, pixels);
            EXPECT_EQ(image.size(), QSize(pixels, pixels));
        }
        const QIcon ordinary = MenuBarDrawing::trayIcon(each, ColorScheme::dark, 1);
        // At a ratio of 1 the list is compared exactly, order included, so a size added to the
        // icon has to be added here too.
        EXPECT_EQ(ordinary.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}}));
        const QIcon dense = MenuBarDrawing::trayIcon(each, ColorScheme::dark, 2);
        // At a ratio of 2 the icon needs the ordinary sizes and their doubles: 22 gives 44, 24
        // gives 48, 32 gives 64 and 48 gives 96. Further sizes are allowed, and the loop below
        // checks that they are square too.
        for (const int pixels : {16, 22, 24, 32, 44, 48, 64, 96})
            EXPECT_TRUE(dense.availableSizes().contains(QSize(pixels, pixels))) << pixels;
        for (const QSize& size : dense.availableSizes()) {
            EXPECT_EQ(size.width(), size.height());
            // QIcon doesn't enlarge a pixmap beyond what it holds, so getting the exact size back
            // shows that the size listed is really there.
            EXPECT_EQ(dense.pixmap(size).size(), size);
        }
    }
}

}  // namespace
}  // namespace zumbrel
