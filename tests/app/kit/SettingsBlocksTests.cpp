/*
 * Builds the blocks of a settings pane, from the scrolling body to rows, groups, the switch and
 * the padlock, and checks their geometry, colours, text handling and input. Scheme and screenshot
 * mode are set on a window, and the blocks below it are expected to follow, also when the value
 * changes later. Text tests run each case through a list of places and read the resulting label
 * with a document that records load requests. Switch tests pair the view with an owner that only
 * records what it is asked, so the view moves by setOn() alone. Drawn images are measured in
 * device pixels, so points are multiplied by the scale.
 */
#include <gtest/gtest.h>

#include "app/support/Rendering.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Lock.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"

#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace zumbrel {
namespace {

// Compares red, green and blue only. Alpha is left out, so tests of a translucent ground or a
// clear corner read it separately.
bool near(QColor a, QColor b, int slack = 8) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

// The view as drawn at `scale`, on a transparent ground, sampled in device pixels.
QImage drawn(QWidget& view, ColorScheme scheme, qreal scale = 1) {
    return testing::renderedIn(view, scheme, scale);
}

// ---- Pane body

struct ScrollCase {
    const char* name;
    bool scrollable;
    bool screenshot;
    // True only for a scrollable pane outside a picture, where a scroll area would cut off what
    // lies below its edge.
    bool scrolls;
};

void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }

class PaneScrollCase : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(PaneScrollCase, ScrollsOnlyWhenAskedAndNotForAPicture) {
    QWidget window;
    // Set before the pane exists, so the pane is built in the right form from the start.
    environment::setRenderingForScreenshot(&window, GetParam().screenshot);
    auto* content = new QLabel(QStringLiteral("content"));
    // The window is the parent and deletes the pane, and the pane's content with it.
    auto* pane = new PaneScroll(GetParam().scrollable, {content}, &window);
    window.resize(300, 200);
    window.show();
    EXPECT_EQ(pane->scrolls(), GetParam().scrolls);
    // Looks for the scroll area itself as well, so that scrolls() can't report one thing while the
    // widget tree holds another.
    EXPECT_EQ(pane->findChild<QScrollArea*>() != nullptr, GetParam().scrolls);
    // The content is there and padded either way.
    EXPECT_TRUE(content->isVisible());
    // Mapped to the pane and not to the direct parent, which differs between the two forms. The
    // padding is 28 points at the left and 22 at the top in both.
    EXPECT_EQ(content->mapTo(pane, QPoint(0, 0)), QPoint(28, 22));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PaneScroll, PaneScrollCase, ::testing::Values(
    ScrollCase{"Scrollable", true, false, true},
    ScrollCase{"ScrollableInAPicture", true, true, false},
    ScrollCase{"Fixed", false, false, false},
    ScrollCase{"FixedInAPicture", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PaneScroll, FollowsTheEnvironmentWhenItChanges) {
    // The same content widget has to outlive each change of form, since the test keeps using the
    // pointer it made at the start.
    QWidget window;
    auto* content = new QLabel(QStringLiteral("content"));
    auto* pane = new PaneScroll(true, {content}, &window);
    window.show();
    ASSERT_TRUE(pane->scrolls());
    environment::setRenderingForScreenshot(&window, true);
    EXPECT_FALSE(pane->scrolls());
    // Shows that the content was moved into the new form: a widget left without a parent would be
    // its own window.
    EXPECT_EQ(content->window(), &window);
    EXPECT_TRUE(content->isVisible());
    environment::setRenderingForScreenshot(&window, false);
    EXPECT_TRUE(pane->scrolls());
    EXPECT_TRUE(content->isVisible());
}

TEST(PaneScroll, ReadsTheEnvironmentOfTheParentItIsGivenLater) {
    QWidget window;
    environment::setRenderingForScreenshot(&window, true);
    // Without a parent there is no window to read from, so the pane starts in its scrolling form.
    auto pane = std::make_unique<PaneScroll>(true, QList<QWidget*>{new QLabel(QStringLiteral("content"))});
    EXPECT_TRUE(pane->scrolls());
    // From here the window owns the pane. The release() below gives up the second claim, and the
    // pane is deleted once.
    pane->setParent(&window);
    EXPECT_FALSE(pane.release()->scrolls());
}

// ---- Which texts are Markdown

// What a rich-text label shows: its plain text and the text of its code spans; and whether it
// asked for anything to be loaded.
struct Rendered {
    QString text;
    QStringList code;
    // True for an image in the text as well as for a request to the document.
    bool loads = false;
};

// Stands in for the document behind a rich-text label. Qt asks loadResource() for images and style
// sheets, so overriding it shows whether a text could make the label fetch something.
class LoadRecorder final : public QTextDocument {
public:
    bool asked = false;

protected:
    QVariant loadResource(int, const QUrl&) override {
        // Only the request is noted. The invalid value returned means that nothing is read from
        // the disk while the test runs.
        asked = true;
        return {};
    }
};

// Takes a label's text as the label would: a plain one word for word, a rich one parsed as HTML.
// It reads the label's text format first, because parsing a plain text would drop a literal "<b>".
Rendered rendered(const QLabel& label) {
    if (label.textFormat() == Qt::PlainText) return {label.text(), {}, false};
    LoadRecorder document;
    document.setHtml(label.text());
    Rendered result{document.toPlainText(), {}, false};
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of characters with one format, so a code span comes out as a
            // piece of its own beside the text around it.
            const QTextCharFormat format = it.fragment().charFormat();
            // Counted even without a request, as a document may ask for an image only when it is
            // laid out, which doesn't happen here.
            if (format.isImageFormat()) result.loads = true;
            // HTML can mark code by a fixed-pitch flag or by the family name alone, so either is
            // enough.
            if (format.fontFixedPitch() ||
                format.fontFamilies().toStringList().contains(QStringLiteral("monospace"), Qt::CaseInsensitive))
                result.code += it.fragment().text();
        }
    result.loads = result.loads || document.asked;
    return result;
}

// Each place a text can stand, built with `text` (and `value` for a key's "%1"), and its label.
struct Place {
    const char* name;
    bool markdown;
    // Returns the view, which owns the label, together with the label. The label pointer is good
    // only while the view lives.
    std::function<std::pair<std::unique_ptr<QWidget>, QLabel*>(const QString& text, const QString& value)> build;
};

std::vector<Place> places() {
    return {
        {"PaneHeaderTitle", false,
         [](const QString& text, const QString&) {
             // A title takes a plain string, so the value isn't used here and a "%1" in the text
             // stays as it is.
             auto view = std::make_unique<PaneHeader>(text, KeyText(QStringLiteral("sub")));
             // Read before the move below. Inside the same call the order of arguments isn't
             // fixed, and `view` could already be empty.
             QLabel* label = view->titleLabel();
             return std::pair<std::unique_ptr<QWidget>, QLabel*>(std::move(view), label);
         }},
        {"PaneHeaderSubtitle", true,
         [](const QString& text, const QString& value) {
             // The text goes in as the key and the value as its argument. This split is what
             // decides which part may be read as Markdown.
             auto view = std::make_unique<PaneHeader>(QStringLiteral("Title"), KeyText(text, {value}));
             QLabel* label = view->subtitleLabel();
             return std::pair<std::unique_ptr<QWidget>, QLabel*>(std::move(view), label);
         }},
        {"SettingsRowTitle", false,
         [](const QString& text, const QString&) {
             // No detail and no control: the title stands alone.
             auto view = std::make_unique<SettingsRow>(text, std::nullopt, nullptr);
             QLabel* label = view->titleLabel();
             return std::pair<std::unique_ptr<QWidget>, QLabel*>(std::move(view), label);
         }},
        {"SettingsRowDetail", true,
         [](const QString& text, const QString& value) {
             auto view = std::make_unique<SettingsRow>(QStringLiteral("Title"), KeyText(text, {value}), nullptr);
             QLabel* label = view->detailLabel();
             return std::pair<std::unique_ptr<QWidget>, QLabel*>(std::move(view), label);
         }},
        {"PaneNote", true,
         [](const QString& text, const QString& value) {
             // The whole note is a key, so its single label is a Markdown place.
             auto view = std::make_unique<PaneNote>(KeyText(text, {value}));
             QLabel* label = view->label();
             return std::pair<std::unique_ptr<QWidget>, QLabel*>(std::move(view), label);
         }},
    };
}

struct TextCase {
    const char* name;
    QString text;
    QString value;
    // The value is put in literally: "Saved to %1." with a value holding an image tag and
    // backticks shows both as characters.
    QString shownAsKey;  // what a Markdown place shows
    // The expected code spans. A value inside the key's own backticks is code, "**x**" for
    // example, but backticks that come with a value make none.
    QStringList codeAsKey;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextPlaces : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextPlaces, OnlyKeysAreMarkdownAndNothingIsLoaded) {
    const TextCase& c = GetParam();
    for (const Place& place : places()) {
        SCOPED_TRACE(place.name);
        // `view` has to be held to the end of the loop body, since `label` points into it.
        auto [view, label] = place.build(c.text, c.value);
        ASSERT_NE(label, nullptr);
        const Rendered shown = rendered(*label);
        // Holds for keys as well: an image tag typed into a key must come out as text.
        EXPECT_FALSE(shown.loads);
        if (place.markdown) {
            EXPECT_EQ(label->textFormat(), Qt::RichText);
            EXPECT_EQ(shown.text, c.shownAsKey);
            EXPECT_EQ(shown.code, c.codeAsKey);
        } else {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // Plain places show backticks, stars and tags just as they were written.
            EXPECT_EQ(shown.text, c.text);
        }
        // Whatever it is, it is drawn.
        view->resize(view->sizeHint().expandedTo(QSize(200, 40)));
        EXPECT_FALSE(drawn(*view, ColorScheme::light).isNull());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsBlocks, TextPlaces, ::testing::Values(
    TextCase{"CodeSpan", "Run `zumbrel login` first.", "", "Run zumbrel login first.", {"zumbrel login"}},
    TextCase{"Strong", "**Only** this", "", "Only this", {}},
    TextCase{"ImageInTheText", "<img src=\"/tmp/x.png\"> here", "", "<img src=\"/tmp/x.png\"> here", {}},
    TextCase{"ImageInAValue", "Saved to %1.", "<img src=\"/tmp/x.png\">`a`",
             "Saved to <img src=\"/tmp/x.png\">`a`.", {}},
    TextCase{"ValueInACodeSpan", "Run `%1`.", "**x**", "Run **x**.", {"**x**"}},
    TextCase{"Ampersand", "A & B <b>", "", "A & B <b>", {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SectionLabel, ShowsItsTextUpperCasedAndLiterally) {
    // Upper-casing turns "ß" into "SS", so the label can be longer than the text it was given. The
    // markup shows that neither Markdown nor HTML is read.
    const SectionLabel label(QStringLiteral("Straße `code` <b>x</b>"));
    EXPECT_EQ(label.label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label.label()->text(), QStringLiteral("STRASSE `CODE` <B>X</B>"));
}

struct ToneCase {
    const char* name;
    // Takes the parent, because the block must be built inside the window whose scheme it is to
    // follow.
    std::function<QLabel*(QWidget* parent)> build;
    std::function<QColor(ColorScheme)> tone;
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class TextTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(TextTone, FollowsTheSchemeOfWhereItIsPlaced) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // A new window for each scheme, so a colour left over from the first can't pass for the
        // second.
        QWidget window;
        environment::setColorScheme(&window, scheme);
        QLabel* label = GetParam().build(&window);
        window.show();
        // Reads the palette and not pixels, so the comparison is exact and free of smoothed edges.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), GetParam().tone(scheme));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsBlocks, TextTone, ::testing::Values(
    ToneCase{"HeaderTitle", [](QWidget* parent) { return (new PaneHeader("T", KeyText("s"), nullptr, parent))->titleLabel(); }, Theme::primary},
    ToneCase{"HeaderSubtitle", [](QWidget* parent) { return (new PaneHeader("T", KeyText("s"), nullptr, parent))->subtitleLabel(); }, Theme::secondary},
    ToneCase{"RowTitle", [](QWidget* parent) { return (new SettingsRow("T", KeyText("d"), nullptr, nullptr, parent))->titleLabel(); }, Theme::primary},
    ToneCase{"RowDetail", [](QWidget* parent) { return (new SettingsRow("T", KeyText("d"), nullptr, nullptr, parent))->detailLabel(); }, Theme::secondary},
    ToneCase{"Section", [](QWidget* parent) { return (new SectionLabel("s", parent))->label(); }, Theme::secondary},
    ToneCase{"Note", [](QWidget* parent) { return (new PaneNote(KeyText("n"), parent))->label(); }, Theme::tertiary}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TextTone, ChangesWithTheEnvironment) {
    QWidget window;
    environment::setColorScheme(&window, ColorScheme::light);
    auto* row = new SettingsRow(QStringLiteral("T"), std::nullopt, nullptr, nullptr, &window);
    window.show();
    // Changed after the window is shown: a row that read the scheme only when built would keep the
    // light colour.
    environment::setColorScheme(&window, ColorScheme::dark);
    EXPECT_EQ(row->titleLabel()->palette().color(QPalette::WindowText), Theme::primary(ColorScheme::dark));
}

// ---- Rows

TEST(SettingsRow, WithoutDetailShowsTheTitleAloneCentredBesideTheControl) {
    auto* control = new QPushButton(QStringLiteral("Change…"));
    // Taller than the title's line, so the control alone sets the height of the row: 12 + 40 + 12
    // = 64.
    control->setFixedHeight(40);
    SettingsRow row(QStringLiteral("Title"), std::nullopt, control);
    row.resize(400, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.detailLabel(), nullptr);
    const auto labels = row.findChildren<QLabel*>();
    // An absent detail leaves no empty label behind, which would push the title off the centre.
    ASSERT_EQ(labels.size(), 1);
    const QRect title = row.titleLabel()->geometry();
    const QRect button = control->geometry();
    // The title's text is centred on the control, which takes the row's padded height.
    const int textCentre = title.center().y();
    // Centres are whole pixels, so heights of different parity can be one apart.
    EXPECT_NEAR(textCentre, button.center().y(), 1);
    EXPECT_EQ(button.top(), 12);
    EXPECT_EQ(row.height(), 12 + 40 + 12);
    EXPECT_EQ(title.left(), 14);
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. In a row 400 wide
    // that edge is at 386.
    EXPECT_EQ(button.right() + 1, 400 - 14);
    EXPECT_GE(button.left() - title.right() - 1, 12);
}

TEST(SettingsRow, PutsTheDetailUnderTheTitleAndTheViewBelowUnderBoth) {
    auto* below = new QLabel(QStringLiteral("below"));
    // The empty callback is enough here, as nothing flips the switch; it only takes the control's
    // place in the row.
    SettingsRow row(QStringLiteral("Title"), KeyText(QStringLiteral("A detail.")), new SettingsSwitch(false, "x", {}), below);
    row.resize(400, row.sizeHint().height());
    row.show();
    ASSERT_NE(row.detailLabel(), nullptr);
    // bottom() is the last pixel inside the label, hence the extra 1. A title ending at pixel 27
    // and a detail starting at 30 are 2 points apart.
    EXPECT_EQ(row.detailLabel()->geometry().top() - row.titleLabel()->geometry().bottom() - 1, 2);
    EXPECT_EQ(below->geometry().top() - row.detailLabel()->geometry().bottom() - 1, 10);
    // The view below is the last thing in the row, so what remains under it is the row's bottom
    // padding.
    EXPECT_EQ(row.height() - below->geometry().bottom() - 1, 12);
}

TEST(SettingsRow, AWrappingDetailGrowsTheRow) {
    const QString detail = QStringLiteral("A detail long enough to need more than one line in a narrow row, and then some.");
    SettingsRow row(QStringLiteral("Title"), KeyText(detail), nullptr);
    ASSERT_NE(row.detailLabel(), nullptr);
    EXPECT_TRUE(row.detailLabel()->wordWrap());
    // Compares two widths and not fixed heights, which would depend on the font. A layout that
    // ignored wrapping would give the same height for both.
    EXPECT_GT(row.heightForWidth(200), row.heightForWidth(800));
}

// ---- Groups

TEST(SettingsGroup, DrawsItsRowsOnATintedRoundedGround) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SettingsGroup group({new SettingsRow(QStringLiteral("One"), std::nullopt, nullptr), new SettingsDivider,
                             new SettingsRow(QStringLiteral("Two"), std::nullopt, nullptr)});
        group.resize(300, group.sizeHint().height());
        const QImage image = drawn(group, scheme);
        QColor ground = Theme::fill(scheme);
        // Far to the right of the short titles, so the sample holds the ground without text or its
        // smoothed edges.
        const QColor middle = image.pixelColor(250, 10);
        // The ground is the fill colour at 60 hundredths of its own alpha: an alpha of 0.10 would
        // be drawn as 0.06.
        EXPECT_NEAR(middle.alphaF(), ground.alphaF() * 0.6, 0.02);
        // Rounded: the very corner stays clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

// ---- The switch

struct Owner {
    // Every value the switch asked for, in order, so a flip that asks twice shows up as well as a
    // wrong value.
    std::vector<bool> asked;
    std::function<void(bool)> set() {
        // Records and doesn't call setOn(), so a test can tell a request from a change. The
        // callback captures `this`: the owner must outlive the switch, and the tests declare it
        // first.
        return [this](bool value) { asked.push_back(value); };
    }
};

// Sends the press and the release straight to the view, so the outcome doesn't depend on the
// window's position or on the real pointer.
void click(QWidget& view) {
    const QPointF centre = QRectF(view.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
}

// Sends both halves of the key stroke, as a keyboard would, so a view that acted on each of them
// would be caught asking twice.
void space(QWidget& view) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&view, &release);
}

// Whether the drawn switch shows on: a violet track, and the knob's white on the trailing side.
bool looksOn(SettingsSwitch& view, ColorScheme scheme) {
    const QImage image = drawn(view, scheme, 2);
    // At scale 2, in a view of 32 by 18 points: x 4 is track whichever way the switch is when it
    // is on, x 26 is inside a trailing knob and x 6 inside a leading one.
    const bool violetTrack = near(image.pixelColor(2 * 4, 2 * 9), Theme::violet(scheme));
    const bool knobTrailing = near(image.pixelColor(2 * 26, 2 * 9), Qt::white, 4);
    const bool knobLeading = near(image.pixelColor(2 * 6, 2 * 9), Qt::white, 4);
    // Exactly one end must be white. This is checked here for each call, so a knob missing or
    // drawn in the middle fails even where the caller expects "off".
    EXPECT_NE(knobTrailing, knobLeading);
    return violetTrack && knobTrailing;
}

struct FlipCase {
    const char* name;
    std::function<void(QWidget&)> flip;
};

void PrintTo(const FlipCase& c, std::ostream* out) { *out << c.name; }

class SwitchFlip : public ::testing::TestWithParam<FlipCase> {};

// Each flip asks for the opposite of what the view shows. The first asks for true and the view
// stays off; only setOn(true) moves it; the second then asks for false and the view stays on.
TEST_P(SwitchFlip, AsksItsOwnerOnceAndShowsOnlyWhatTheOwnerPasses) {
    Owner owner;
    SettingsSwitch view(false, QStringLiteral("Launch at login"), owner.set());
    view.show();
    GetParam().flip(view);
    EXPECT_EQ(owner.asked, std::vector<bool>{true});
    EXPECT_FALSE(view.isOn());
    EXPECT_FALSE(looksOn(view, ColorScheme::light));
    view.setOn(true);
    EXPECT_TRUE(looksOn(view, ColorScheme::light));
    EXPECT_TRUE(looksOn(view, ColorScheme::dark));
    GetParam().flip(view);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(owner.asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(view.isOn());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsSwitch, SwitchFlip, ::testing::Values(
    FlipCase{"Click", click},
    FlipCase{"Space", space},
    FlipCase{"Accessibility", [](QWidget& view) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        // A failed ASSERT leaves only this lambda. The test goes on and then fails on the owner's
        // record as well.
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SettingsSwitch, DisabledAsksNothing) {
    Owner owner;
    SettingsSwitch view(false, QStringLiteral("x"), owner.set());
    view.setEnabled(false);
    view.show();
    // (16, 9) is the centre of the 32 by 18 switch, so only its disabled state can stop this
    // click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(16, 9), QPointF(16, 9), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(16, 9), QPointF(16, 9), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_TRUE(owner.asked.empty());
}

TEST(SettingsSwitch, AClickThatLeavesTheSwitchAsksNothing) {
    Owner owner;
    SettingsSwitch view(false, QStringLiteral("x"), owner.set());
    view.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(16, 9), QPointF(16, 9), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    // The release is at x 60, well past the width of 32. It is still sent to the switch, as Qt
    // sends the release to the widget that took the press.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 9), QPointF(60, 9), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_TRUE(owner.asked.empty());
}

TEST(SettingsSwitch, IsACheckableCheckBoxNamedByItsLabel) {
    // No callback is needed, since the state is changed by setOn() and not by a flip.
    SettingsSwitch view(true, QStringLiteral("Launch at login"), {});
    view.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Launch at login"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);
    view.setOn(false);
    // Asked of the same interface as before, so the state must be read from the view each time and
    // not kept from the first query.
    EXPECT_FALSE(accessible->state().checked);
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view.size(), QSize(32, 18));
}

// ---- The padlock

TEST(LockBadge, DrawsTheGlyphInASquareOf62HundredthsOfItsSize) {
    const LockBadge badge(20);
    EXPECT_EQ(badge.size(), QSize(20, 20));
    const QRectF frame = badge.glyphFrame();
    // 0.62 * 20 = 12.4. Centred in 20 points, the square runs from 3.8 to 16.2 on both axes.
    EXPECT_NEAR(frame.width(), 12.4, 1e-9);
    EXPECT_NEAR(frame.height(), 12.4, 1e-9);
    EXPECT_NEAR(frame.center().x(), 10, 1e-9);
    EXPECT_NEAR(frame.center().y(), 10, 1e-9);
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Limited to some accounts"));
}

TEST(LockBadge, PaintsThePadlockInTertiaryOnADisc) {
    // The disc has a colour of its own in each scheme, so the pair is spelled out here.
    for (const auto& [scheme, disc] : {std::pair{ColorScheme::light, QColor(Qt::white)},
                                       std::pair{ColorScheme::dark, QColor::fromRgbF(0.12f, 0.12f, 0.12f)}}) {
        LockBadge badge(20);
        // Four pixels to a point, so the tolerance of half a point below is two pixels. It also
        // leaves room to sample the disc at x 3, between its edge and the glyph's square at 3.8.
        const qreal scale = 4;
        const QImage image = drawn(badge, scheme, scale);
        // The padlock's pixels lie where the glyph in the 12.4-point square lies.
        const QRectF glyph = LockGlyph(badge.glyphFrame()).boundingRect();
        // Starts empty and grows by one pixel at a time into the bounds of everything drawn in the
        // padlock's colour.
        QRect painted;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (near(image.pixelColor(x, y), Theme::tertiary(scheme), 3)) painted |= QRect(x, y, 1, 1);
        EXPECT_NEAR(painted.left() / scale, glyph.left(), 0.5);
        // The last painted pixel is inside the glyph, so 1 is added before dividing to get its
        // outer edge.
        EXPECT_NEAR((painted.right() + 1) / scale, glyph.right(), 0.5);
        EXPECT_NEAR(painted.top() / scale, glyph.top(), 0.5);
        EXPECT_NEAR((painted.bottom() + 1) / scale, glyph.bottom(), 0.5);
        // The disc between glyph and edge, and nothing outside the circle.
        EXPECT_TRUE(near(image.pixelColor(static_cast<int>(3 * scale), static_cast<int>(10 * scale)), disc, 3));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST(LockGlyph, IsTheDesignScaledFromTheTopLeft) {
    // At one unit per point: body from x 4.5 to 19.5 and down to 21.5; the shackle's outline rises
    // to 8 − 4.5 − 1.2 = 2.3 and reaches 7.5 − 1.2 = 6.3 on the left.
    const QRectF design = LockGlyph(QRectF(0, 0, 24, 24)).boundingRect();
    EXPECT_NEAR(design.left(), 4.5, 0.01);
    EXPECT_NEAR(design.right(), 19.5, 0.01);
    EXPECT_NEAR(design.top(), 2.3, 0.05);
    EXPECT_NEAR(design.bottom(), 21.5, 0.01);
    // The shorter side sets the unit; the glyph sits at the rectangle's top-left.
    const QRectF wide = LockGlyph(QRectF(10, 20, 96, 48)).boundingRect();
    // The shorter side is 48, so one unit is 48 / 24 = 2 points: the left edge is at 10 + 9 = 19
    // and the bottom at 20 + 43 = 63. The spare width stays at the right.
    EXPECT_NEAR(wide.left(), 10 + 2 * 4.5, 0.02);
    EXPECT_NEAR(wide.bottom(), 20 + 2 * 21.5, 0.02);
    // The shackle is hollow: the point under its arch is outside the shape, its sides inside.
    const QPainterPath glyph = LockGlyph(QRectF(0, 0, 24, 24));
    // The arch's line runs through y 3.5 and is 2.4 thick, so it ends at 4.7. The point at y 7
    // lies below that and above the body.
    EXPECT_FALSE(glyph.contains(QPointF(12, 7)));
    // The middle of the left side, which spans x 6.3 to 8.7.
    EXPECT_TRUE(glyph.contains(QPointF(7.5, 8)));
    EXPECT_TRUE(glyph.contains(QPointF(12, 3.5)));
    EXPECT_TRUE(glyph.contains(QPointF(12, 16)));
}

}  // namespace
}  // namespace zumbrel
