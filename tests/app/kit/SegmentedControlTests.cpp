/*
 * Checks a segmented control that reports a choice but leaves the selection to its owner. A small
 * fixture shows the control and records the indexes it hands over; tests click a segment or send
 * an arrow key, then compare the record with the selection, which must not have moved. The last
 * test looks at the same segments as assistive technology and the focus chain see them.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>

#include <vector>

#include "app/kit/SegmentedControl.hpp"

namespace zumbrel {
namespace {

// The callback captures `this`, so a Picker has to stay where it was built: a copy or a move would
// record into the old object.
struct Picker {
    SegmentedControl control{{QStringLiteral("All"), QStringLiteral("Only these"), QStringLiteral("Off")}};
    std::vector<int> chosen;

    Picker() {
        control.resize(236, 24);
        control.show();
        control.onChoose([this](int index) { chosen.push_back(index); });
    }

    void press(Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&control, &event);
    }
};

TEST(SegmentedControl, AClickOrAnArrowHandsOverTheChoiceAndOnlyTheOwnerMovesIt) {
    Picker picker;
    // The owner here never answers the click with setSelected(), so the selection must stay at 0.
    picker.control.setSelected(0);
    picker.control.segment(2)->click();
    EXPECT_EQ(picker.chosen, std::vector{2});
    EXPECT_EQ(picker.control.selected(), 0);
    EXPECT_TRUE(picker.control.segment(0)->isChecked());
    EXPECT_FALSE(picker.control.segment(2)->isChecked());

    struct Case {
        const char* what;
        int selected;
        bool middleEnabled;
        Qt::Key key;
        // Empty when the key must not call the owner at all.
        std::vector<int> chosen;
    };
    const Case cases[] = {
        {"right from the first", 0, true, Qt::Key_Right, {1}},
        {"left from the last", 2, true, Qt::Key_Left, {1}},
        {"right over a disabled segment", 0, false, Qt::Key_Right, {2}},
        {"left over a disabled segment", 2, false, Qt::Key_Left, {0}},
        {"left at the first end", 0, true, Qt::Key_Left, {}},
        {"right at the last end", 2, true, Qt::Key_Right, {}},
        {"another key", 0, true, Qt::Key_Down, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // One picker serves all rows, so the record is emptied and both the selection and the
        // middle segment are set again for each.
        picker.chosen.clear();
        picker.control.setSelected(c.selected);
        picker.control.setSegmentEnabled(1, c.middleEnabled);
        picker.press(c.key);
        EXPECT_EQ(picker.chosen, c.chosen);
        EXPECT_EQ(picker.control.selected(), c.selected);
    }
}

TEST(SegmentedControl, ADisabledSegmentCantBeClicked) {
    Picker picker;
    picker.control.setSegmentEnabled(1, false);
    // Qt's click() does nothing on a disabled button.
    picker.control.segment(1)->click();
    EXPECT_TRUE(picker.chosen.empty());
    EXPECT_FALSE(picker.control.isSegmentEnabled(1));
}

TEST(SegmentedControl, SegmentsAreRadioButtonsSharingTheWidthForAssistiveTechnology) {
    Picker picker;
    picker.control.setSelected(1);
    for (int index = 0; index < picker.control.count(); ++index) {
        SCOPED_TRACE(::testing::Message() << index);
        QAbstractButton* segment = picker.control.segment(index);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
        EXPECT_EQ(accessible->state().checked, index == 1);
        EXPECT_EQ(accessible->text(QAccessible::Name), segment->text());
        // The 236 points less 4 of inset make 77.33 for each segment; the tolerance allows
        // whole-pixel widths such as 77 and 78.
        EXPECT_NEAR(segment->width(), (236 - 4) / 3.0, 1.5);
        // The control is a single stop for the Tab key, and the arrows move within it.
        EXPECT_EQ(segment->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(picker.control.segment(1)->text(), QStringLiteral("Only these"));
    EXPECT_NE(picker.control.focusPolicy() & Qt::TabFocus, 0);
}

}  // namespace
}  // namespace zumbrel
