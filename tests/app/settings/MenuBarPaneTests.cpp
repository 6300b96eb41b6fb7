#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "app/model/AppModel.hpp"
#include "app/settings/MenuBarPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "app/support/Rendering.hpp"
#include "core/store/ConfigStore.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Mode = Settings::MenuBarMode;
using testing::renderedIn;
using testing::spinFor;
using testing::spinUntil;

constexpr Mode modes[] = {Mode::iconOnly, Mode::useItOrLoseIt, Mode::meter};

using MenuBarPaneTest = testing::ModelFixture;

// The radio mark of a row: its one 16-point square child.
QWidget* markOf(QAbstractButton* row) {
    for (QWidget* child : row->findChildren<QWidget*>())
        if (child->size() == QSize(16, 16)) return child;
    return nullptr;
}

bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Only the stored mode's row is checked and shows the selected mark.
void expectSelected(const MenuBarPane& pane, Mode selected) {
    for (const Mode mode : modes) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode));
        QAbstractButton* row = pane.option(mode);
        EXPECT_EQ(row->isChecked(), mode == selected);
        QWidget* mark = markOf(row);
        ASSERT_NE(mark, nullptr);
        const QImage image = renderedIn(*mark, ColorScheme::light, 2);
        // The centre is white either way: the dot, or the empty disc.
        EXPECT_TRUE(near(image.pixelColor(16, 16), Qt::white));
        // Between the centre and the edge: violet when selected, else white.
        const QColor ring = image.pixelColor(16, 5);
        EXPECT_EQ(near(ring, Qt::white, 10), mode != selected) << ring.name().toStdString();
        EXPECT_EQ(ring.blue() > ring.green() + 40, mode == selected) << ring.name().toStdString();
        // The faint outline of an empty disc.
        if (mode != selected) {
            EXPECT_LT(image.pixelColor(16, 0).lightness(), 240);
        }
    }
}

// A fresh configuration selects Icon; a click writes its row's mode, and the status item follows.
TEST_F(MenuBarPaneTest, AClickSelectsItsModeAndTheStatusItemFollows) {
    add("work");
    measured("work", start - 2min, 0.4);
    auto app = model();
    MenuBarPane pane(*app, false);
    pane.resize(660, 480);
    pane.show();
    expectSelected(pane, Mode::iconOnly);

    pane.option(Mode::meter)->click();
    // The row shows the stored mode until the write is through.
    EXPECT_FALSE(pane.option(Mode::meter)->isChecked());
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.menuBarMode == Mode::meter; }));
    expectSelected(pane, Mode::meter);
    EXPECT_TRUE(std::holds_alternative<MenuBarContent::Meter>(app->menuBarContent().body));

    // The selected row writes its mode again: the write clears an earlier failure.
    app->setActionError("Couldn't write config.json");
    pane.option(Mode::meter)->click();
    ASSERT_TRUE(spinUntil([&] { return !app->actionError(); }));
    expectSelected(pane, Mode::meter);
}

// A write that fails keeps the stored mode selected and sets the action error.
TEST_F(MenuBarPaneTest, AFailedWriteKeepsTheStoredMode) {
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.menuBarMode = Mode::useItOrLoseIt; });
    fs::create_directories(paths.config().parent_path() / "config.json.bak" / "in-the-way");
    auto app = model();
    MenuBarPane pane(*app, false);
    pane.option(Mode::meter)->click();
    ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
    spinFor(20ms);
    expectSelected(pane, Mode::useItOrLoseIt);
}

// Under the dark scheme the bar is still light, with dark ink for the status item and the clock.
TEST_F(MenuBarPaneTest, PreviewsAreLightUnderTheDarkScheme) {
    auto app = model();
    MenuBarPane pane(*app, false);
    pane.resize(660, 480);
    pane.show();
    const QImage image = renderedIn(pane, ColorScheme::dark, 2);
    for (const Mode mode : modes) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode));
        MenuBarPreview* preview = pane.preview(mode);
        const QRect bar(preview->mapTo(&pane, QPoint()) * 2, preview->size() * 2);
        EXPECT_TRUE(near(image.pixelColor(bar.left() + 8, bar.center().y()), QColor(236, 236, 240), 6));
        // Dark ink in the right half (the clock) and left of it (the mark).
        int dark = 0;
        int darkLeftOfClock = 0;
        for (int x = bar.center().x(); x < bar.right(); ++x)
            for (int y = bar.top(); y < bar.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() >= 100) continue;
                ++dark;
                if (x < bar.right() - 2 * 70) ++darkLeftOfClock;
            }
        EXPECT_GT(dark, 100);
        EXPECT_GT(darkLeftOfClock, 40);
    }
}

// A narrow pane wraps the details onto more lines: the rows grow, the previews keep their size.
TEST_F(MenuBarPaneTest, NarrowRowsWrapTheirDetailsAndKeepThePreviewSize) {
    auto app = model();
    MenuBarPane pane(*app, false);
    const auto rowHeightAt = [&](int width) {
        pane.resize(width, pane.heightForWidth(width) > 0 ? pane.heightForWidth(width) : 800);
        pane.show();
        spinFor(10ms);
        return pane.option(Mode::iconOnly)->height();
    };
    const int wide = rowHeightAt(1400);
    // The detail is in the secondary ink, fainter than the title's.
    for (QLabel* label : pane.option(Mode::iconOnly)->findChildren<QLabel*>()) {
        const QImage text = renderedIn(*label, ColorScheme::light, 2);
        int inkiest = 0;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x) inkiest = std::max(inkiest, text.pixelColor(x, y).alpha());
        EXPECT_EQ(inkiest < 160, label->wordWrap()) << label->text().toStdString() << " " << inkiest;
    }
    const int narrow = rowHeightAt(470);
    EXPECT_GT(narrow, wide + 20);
    for (const Mode mode : modes) EXPECT_EQ(pane.preview(mode)->size(), QSize(250, 30));
    // The whole detail is shown: its label is as tall as its wrapped text.
    for (QLabel* label : pane.option(Mode::iconOnly)->findChildren<QLabel*>())
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
}

// Pinning an account elsewhere changes the Meter preview, on the next turn of the event loop.
TEST_F(MenuBarPaneTest, ThePreviewsFollowTheModel) {
    add("work");
    add("play");
    measured("work", start - 2min, 0.2);
    measured("play", start - 2min, 0.7);
    auto app = model();
    MenuBarPane pane(*app, false);
    for (const Mode mode : modes) EXPECT_EQ(pane.preview(mode)->content(), app->menuBarContent(mode));
    const MenuBarContent best = pane.preview(Mode::meter)->content();

    // As the folder watcher would: the pin written elsewhere, the configuration read again.
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-play"); });
    app->reloadConfig();
    const MenuBarContent pinned = app->menuBarContent(Mode::meter);
    ASSERT_NE(pinned, best);
    EXPECT_EQ(pane.preview(Mode::meter)->content(), best);
    ASSERT_TRUE(spinUntil([&] { return pane.preview(Mode::meter)->content() == pinned; }));
    for (const Mode mode : modes) EXPECT_EQ(pane.preview(mode)->content(), app->menuBarContent(mode));
}

}  // namespace
}  // namespace zumbrel
