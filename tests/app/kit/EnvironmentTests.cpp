/*
 * Checks values such as the colour scheme and the reveal delay that a widget reads from its
 * nearest ancestor with a setting, or from app-wide values when there is none. A small tree of
 * probe widgets counts paints and change events, which shows who is told about a setting. The
 * fixture saves and restores the application palette, because that palette is shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include "app/kit/Environment.hpp"
#include "app/support/EventLoop.hpp"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace zumbrel {
namespace {

using testing::spinUntil;

// A widget that counts its repaints and the environment's change events.
class Probe : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    int changes = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
    // Counts the event and still passes it on, since QWidget::event() also dispatches the paint
    // events counted above.
    bool event(QEvent* event) override {
        if (event->type() == environment::changed()) ++changes;
        return QWidget::event(event);
    }
};

// window ─┬─ left ── leaf
//         └─ right
struct Tree {
    // Has to come first: the other members are created as its descendants, and its destructor
    // deletes them, so the raw pointers own nothing.
    Probe window;
    Probe* left = new Probe(&window);
    Probe* leaf = new Probe(left);
    Probe* right = new Probe(&window);

    Tree() {
        window.resize(200, 100);
        left->setGeometry(0, 0, 100, 100);
        leaf->setGeometry(10, 10, 50, 50);
        // Placed beside the left half without overlap, so neither side covers the other when they
        // paint.
        right->setGeometry(100, 0, 100, 100);
    }
};

// The application palette stands for the app-wide scheme; restored after each test.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = QApplication::palette(); }
    void TearDown() override { QApplication::setPalette(saved_); }

    // Only the Window colour changes. The scheme is read from how dark it is: 0x20 counts as dark
    // and 0xf0 as light.
    static void setAppPalette(const QColor& window) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
    }

private:
    QPalette saved_;
};

TEST_F(EnvironmentTest, WithoutSettersViewsReadTheAppWideValues) {
    Tree tree;
    setAppPalette(QColor(0x20, 0x20, 0x24));
    EXPECT_EQ(environment::colorScheme(tree.leaf), ColorScheme::dark);
    setAppPalette(QColor(0xf0, 0xf0, 0xf0));
    EXPECT_EQ(environment::colorScheme(tree.leaf), ColorScheme::light);
    EXPECT_EQ(environment::panelMotion(tree.leaf), PanelMotion{});
    EXPECT_EQ(environment::revealDelay(tree.leaf), 0.0);
    EXPECT_FALSE(environment::renderingForScreenshot(tree.leaf));
    // Without a view there are no ancestors to search, so the app-wide value applies, which the
    // last palette made light.
    EXPECT_EQ(environment::colorScheme(nullptr), ColorScheme::light);
}

// The nearest setter wins; a sibling's setting does not reach across; a view's own setting counts.
TEST_F(EnvironmentTest, TheNearestAncestorThatSetsAValueWins) {
    // A light app-wide scheme means that a dark result below can only come from a setter.
    setAppPalette(Qt::white);
    Tree tree;
    environment::setColorScheme(&tree.window, ColorScheme::dark);
    environment::setRevealDelay(&tree.window, 0.09);
    environment::setRevealDelay(tree.right, 0.12);
    environment::setRenderingForScreenshot(tree.left, true);

    struct Row {
        const QWidget* view;
        ColorScheme scheme;
        double delay;
        bool screenshot;
    };
    // Each value is looked up on its own: the right widget takes its delay of 0.12 from itself but
    // its scheme from the window.
    const Row rows[] = {
        {&tree.window, ColorScheme::dark, 0.09, false},
        {tree.left, ColorScheme::dark, 0.09, true},
        {tree.leaf, ColorScheme::dark, 0.09, true},
        {tree.right, ColorScheme::dark, 0.12, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view == &tree.window ? "window" : row.view == tree.left ? "left" : row.view == tree.leaf ? "leaf" : "right");
        EXPECT_EQ(environment::colorScheme(row.view), row.scheme);
        EXPECT_EQ(environment::revealDelay(row.view), row.delay);
        EXPECT_EQ(environment::renderingForScreenshot(row.view), row.screenshot);
    }

    // An inner setting overrides the outer one, also back to the default value.
    environment::setColorScheme(tree.left, ColorScheme::light);
    // An explicit false is a setting like any other. It hides the true set on the left widget,
    // where an unset value would let it through.
    environment::setRenderingForScreenshot(tree.leaf, false);
    EXPECT_EQ(environment::colorScheme(tree.leaf), ColorScheme::light);
    EXPECT_EQ(environment::colorScheme(tree.right), ColorScheme::dark);
    EXPECT_FALSE(environment::renderingForScreenshot(tree.leaf));
    EXPECT_TRUE(environment::renderingForScreenshot(tree.left));
}

TEST_F(EnvironmentTest, EveryMotionPolicyIsInheritedWhole) {
    // Counts through all eight combinations of the three flags, one bit for each.
    for (int bits = 0; bits < 8; ++bits) {
        const PanelMotion motion{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE(bits);
        Tree tree;
        environment::setPanelMotion(&tree.window, PanelMotion{true, true, true});
        // The inner policy replaces the outer one whole. With bits at 0 the leaf reads three false
        // flags although the window sets all three to true, so the flags are not merged one by
        // one.
        environment::setPanelMotion(tree.left, motion);
        EXPECT_EQ(environment::panelMotion(tree.leaf), motion);
        EXPECT_EQ(environment::panelMotion(tree.right), (PanelMotion{true, true, true}));
    }
}

// A view moved into another subtree reads that subtree's values.
TEST_F(EnvironmentTest, AMovedViewReadsItsNewAncestors) {
    Tree tree;
    environment::setColorScheme(tree.left, ColorScheme::dark);
    environment::setColorScheme(tree.right, ColorScheme::light);
    // No value is set after the move, so a result cached from the old parent would still read
    // dark.
    tree.leaf->setParent(tree.right);
    EXPECT_EQ(environment::colorScheme(tree.leaf), ColorScheme::light);
}

// Setting a value tells and repaints the subtree it was set on, and nothing outside it.
TEST_F(EnvironmentTest, SettingAValueRepaintsItsSubtree) {
    Tree tree;
    tree.window.show();
    // Waits for the first paints, so a higher count later can only come from a new repaint.
    ASSERT_TRUE(spinUntil([&] { return tree.leaf->paints > 0 && tree.right->paints > 0; }));
    const int leafPaints = tree.leaf->paints;

    environment::setPanelMotion(tree.left, PanelMotion{false, true, false});
    // Read with no event loop in between: the change events have arrived by the time the setter
    // returns. The repaint comes later, so it is waited for below.
    EXPECT_EQ(tree.left->changes, 1);
    EXPECT_EQ(tree.leaf->changes, 1);
    EXPECT_EQ(tree.right->changes, 0);
    EXPECT_EQ(tree.window.changes, 0);
    EXPECT_TRUE(spinUntil([&] { return tree.leaf->paints > leafPaints; }));

    environment::setColorScheme(&tree.window, ColorScheme::dark);
    EXPECT_EQ(tree.window.changes, 1);
    EXPECT_EQ(tree.right->changes, 1);
    // The counter is never reset: one event came from the setting on the left widget and one from
    // the setting on the window.
    EXPECT_EQ(tree.leaf->changes, 2);
}

}  // namespace
}  // namespace zumbrel
