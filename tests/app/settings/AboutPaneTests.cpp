/*
 * Checks the About page in three layers: the version text as a plain function, the mark as numbers
 * and then as rendered pixels, and the pane as a whole. The pane tests mostly take their builder
 * from settingsPanes() and cast the result back to AboutPane, so a wrong entry in that table fails
 * them too. Each builds an AppModel first and the widgets after it, which makes the widgets go
 * first. The tour callback is set on the model's requests before the settings view makes its pane.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLabel>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/Theme.hpp"
#include "app/kit/ZumbrelMark.hpp"
#include "app/model/AppModel.hpp"
#include "app/settings/AboutPane.hpp"
#include "app/settings/SettingsPanes.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {
namespace {

TEST(AboutPaneVersionLineTest, BuildInParenthesesOnlyWhenItSaysMore) {
    struct Case {
        const char* version;
        std::optional<QString> build;
        const char* expected;
    };
    // A build that is missing, empty or equal to the version adds nothing. The comparison minds
    // case: 1.0B differs from 1.0b and is shown.
    const std::vector<Case> cases = {
        {"0.6.19", std::nullopt, "Version 0.6.19"},
        {"0.6.19", QString(), "Version 0.6.19"},
        {"0.6.19", QStringLiteral("0.6.19"), "Version 0.6.19"},
        {"0.6.19", QStringLiteral("412"), "Version 0.6.19 (412)"},
        {"1.0b", QStringLiteral("1.0B"), "Version 1.0b (1.0B)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " / " << (c.build ? c.build->toStdString() : "none"));
        EXPECT_EQ(AboutPane::versionLine(QString::fromUtf8(c.version), c.build), QString::fromUtf8(c.expected));
    }
}

TEST(ZumbrelMarkTest, ScalesEverythingButItsShadow) {
    // A quarter of the side: 24 / 4 = 6.
    EXPECT_DOUBLE_EQ(ZumbrelMark::cornerRadius(24), 6);
    const QRectF glyph = ZumbrelMark::glyphFrame(24);
    // 0.65 of the side, 24 × 0.65 = 15.6, and centered at 12 both ways. The height isn't pinned,
    // only that it is less than the width.
    EXPECT_NEAR(glyph.width(), 15.6, 1e-9);
    EXPECT_NEAR(glyph.center().x(), 12, 1e-9);
    EXPECT_NEAR(glyph.center().y(), 12, 1e-9);
    EXPECT_LT(glyph.height(), glyph.width());

    ZumbrelMark small(24);
    ZumbrelMark large(48);
    EXPECT_EQ(small.size(), QSize(24, 24));
    // The same blur and offset at 24 and 48 show that the shadow doesn't grow with the side.
    EXPECT_EQ(small.shadow()->blurRadius(), large.shadow()->blurRadius());
    EXPECT_EQ(small.shadow()->offset(), large.shadow()->offset());
    EXPECT_EQ(small.shadow()->offset(), QPointF(0, 2));
    EXPECT_NEAR(small.shadow()->color().alphaF(), 0.3, 0.01);

    // The violet square runs lighter at the top left than at the bottom right; its corners are
    // rounded off; the white glyph sits inside its frame.
    large.setGraphicsEffect(nullptr);
    // The effect is removed first so that no shadow tints the pixels, and only after the shadows
    // were compared, since removing it deletes it. At scale 2 the 48-point mark is 96 pixels wide,
    // so pixel (14, 14) is point (7, 7) and (82, 82) is (41, 41).
    const QImage image = testing::renderedIn(large, ColorScheme::light, 2);
    EXPECT_LT(image.pixelColor(1, 1).alpha(), 40) << "the corner is cut by the rounding";
    const QColor topLeft = image.pixelColor(14, 14);
    const QColor bottomRight = image.pixelColor(82, 82);
    EXPECT_GT(topLeft.blue(), 200);
    EXPECT_GT(topLeft.red(), bottomRight.red());
    EXPECT_GT(topLeft.blue(), topLeft.green());
    // By the same share as above the frame is 31.2 wide, from 8.4 to 39.6.
    const QRectF frame = ZumbrelMark::glyphFrame(48);
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Blue isn't looked at because the violet is already strong in it; only white is high
            // in red and green as well.
            if (pixel.red() < 245 || pixel.green() < 245) continue;
            ++white;
            // Pixels are halved to get back to points. The half point of slack is one pixel, for
            // smoothed edges.
            EXPECT_TRUE(frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QPointF(x / 2.0, y / 2.0))) << x << "," << y;
        }
    // Without this, a mark with no glyph at all would pass the loop above.
    EXPECT_GT(white, 100);
}

class AboutPaneTest : public testing::ModelFixture {};

// The note names the home in use, as the settings window builds the pane: ~/.zumbrel, another
// folder under the user's home (ZUMBREL_HOME) with a tilde, and one elsewhere in full.
TEST_F(AboutPaneTest, IdentityAndTheHomeInUse) {
    namespace fs = std::filesystem;
    // This folder plays the user's home. The fixture's own root lies outside it, which gives the
    // case without a tilde.
    const fs::path user = dir / "user";
    const std::vector<std::pair<fs::path, std::string>> homes = {
        {user / ".zumbrel", "~/.zumbrel"},
        {user / "work/zumbrel-home", "~/work/zumbrel-home"},
        {paths.root(), paths.root().string()},
    };
    for (const auto& [root, said] : homes) {
        SCOPED_TRACE(said);
        ZumbrelPaths home{root, RealUser{user, "/bin/sh", "tester"}};
        home.prepare();
        AppModel app(home, context(), clock, user.string(), {});
        const std::unique_ptr<QWidget> made(settingsPanes().at(SettingsView::Section::about)(app, true));
        // The table returns a plain QWidget. The assertion stops here on a wrong type, before the
        // pointer is used.
        auto* pane = dynamic_cast<AboutPane*>(made.get());
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->dataNote()->text().toStdString(), "Your data stays in " + said + ".");
        EXPECT_EQ(pane->nameLabel()->text(), QStringLiteral("Zumbrel"));
        // Configured without a build number: the version alone.
        EXPECT_EQ(pane->versionLabel()->text(),
                  QStringLiteral("Version ") + QString::fromUtf8(ZumbrelVersion::current.data()));
        EXPECT_EQ(pane->mark()->side(), 48);
        // Only the version can be selected.
        EXPECT_TRUE(pane->versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_FALSE(pane->nameLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_FALSE(pane->dataNote()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

TEST_F(AboutPaneTest, ShowGettingStartedCallsTheTourOnceWired) {
    auto app = model();
    {
        // No callback is set yet, so the button must be disabled. The scope ends this pane before
        // the callback is set.
        AboutPane unwired(app->requests(), QStringLiteral("~/.zumbrel"), true);
        EXPECT_FALSE(unwired.gettingStartedButton()->isEnabled());
    }
    int opened = 0;
    app->requests().setOpenGettingStarted([&] { ++opened; });
    // Through the shell's table, as the window makes it.
    SettingsView view(*app, {{SettingsView::Section::about, settingsPanes().at(SettingsView::Section::about)}});
    view.select(SettingsView::Section::about);
    view.resize(900, 640);
    view.show();
    auto* pane = dynamic_cast<AboutPane*>(view.pane());
    ASSERT_NE(pane, nullptr);
    // click() does nothing on a disabled button, so this tells a button left disabled from a
    // callback that isn't called.
    ASSERT_TRUE(pane->gettingStartedButton()->isEnabled());
    pane->gettingStartedButton()->click();
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace zumbrel
