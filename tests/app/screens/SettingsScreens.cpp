// The settings' building blocks and the still stand-ins of live controls.

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Lock.hpp"
#include "app/kit/ScreenshotStandIn.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;

// A column of views at a fixed width, as a pane would hold them.
std::unique_ptr<QWidget> column(int width, std::initializer_list<QWidget*> views, int spacing = 18) {
    auto sheet = std::make_unique<QWidget>();
    // The width is fixed first, as the minimum height below is worked out for it.
    sheet->setFixedWidth(width);
    auto* layout = new QVBoxLayout(sheet.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Adding a view makes the sheet its parent, so callers pass plain new widgets and keep no
    // ownership.
    for (QWidget* view : views) layout->addWidget(view);
    // Wrapped texts need the height they take at this width; the host sizes itself by hints.
    sheet->setMinimumHeight(sheet->heightForWidth(width));
    return sheet;
}

// Decoded as UTF-8 because a label can hold characters beyond ASCII, such as the ellipsis of "Add
// Project…". The button has no parent until the view it is passed to takes it.
QPushButton* button(const char* text) { return new QPushButton(QString::fromUtf8(text)); }

// Two headers under each other: one with a title and text, one with a button as well. The second
// title carries backticks and asterisks like the texts do, but is passed as a plain QString and
// not as KeyText, so the picture shows what a title makes of them.
const screens::Registration paneHeaders("settings-pane-header", [](ColorScheme) {
    return column(520, {new PaneHeader(QStringLiteral("Profiles"),
                                       KeyText("Each profile is one account of a tool. Run `zumbrel login` to add "
                                               "another, or pick **one** to change it.")),
                        new PaneHeader(QStringLiteral("Projects `literal` **title**"),
                                       KeyText("Folders you launch in, with the accounts *allowed* there."),
                                       button("Add Project…"))},
                  24);
});

// One group with a row of each make-up: a title and switch alone, a title with a longer text, and
// a row with a button and a further view below it. A second group holds a disabled switch. The
// switches get an empty callback, since nobody turns them in a picture.
const screens::Registration settingsRows("settings-rows", [](ColorScheme) {
    // Made ahead of the list because it needs its text format and font set before the last row
    // takes it.
    auto* below = new QLabel(QStringLiteral("A view below the row, the width of the row."));
    below->setTextFormat(Qt::PlainText);
    below->setFont(Theme::font(11));
    return column(
        460,
        {new SectionLabel(QStringLiteral("Notifications")),
         new SettingsGroup({
             new SettingsRow(QStringLiteral("Title only"), std::nullopt, new SettingsSwitch(true, "Title only", {})),
             new SettingsDivider,
             new SettingsRow(QStringLiteral("Near-limit alerts"),
                             KeyText("Notify when an account has less than %1 of its window left. Uses "
                                     "`notify-send` where there is **no** portal.",
                                     {QStringLiteral("<b>10%</b>")}),
                             new SettingsSwitch(false, "Near-limit alerts", {})),
             new SettingsDivider,
             new SettingsRow(QStringLiteral("Command-line link"), KeyText("Installed at `~/.local/bin/zumbrel`."),
                             button("Remove"), below),
         }),
         new PaneNote(KeyText("Changes are saved at once. *Nothing* is sent anywhere; see `config.json`.")),
         new SectionLabel(QStringLiteral("Disabled")),
         new SettingsGroup({[] {
             // A switch is disabled by a call on it, not by its constructor, so a lambda run on
             // the spot prepares it inside the braced list.
             auto* off = new SettingsSwitch(false, "Disabled off", {});
             off->setEnabled(false);
             return new SettingsRow(QStringLiteral("Switch disabled, off"), std::nullopt, off);
         }()})},
        10);
});

// The badge as a widget in three sizes, then the bare glyph path in two, all in a single row.
const screens::Registration locks("lock-badge", [](ColorScheme scheme) {
    Cells badges;
    for (const int size : {14, 20, 32}) badges.push_back(captioned(std::make_unique<LockBadge>(size), QStringLiteral("badge %1").arg(size)));
    for (const int size : {12, 24}) {
        auto glyph = std::make_unique<QLabel>();
        glyph->setFixedSize(size, size);
        // Twice the pixels at a device pixel ratio of 2: the glyph of 12 is painted on 24 by 24
        // pixels, while the painter still works in coordinates from 0 to 12. That matches the
        // scale the pictures are drawn at, so the edges stay sharp.
        QPixmap picture(size * 2, size * 2);
        picture.setDevicePixelRatio(2);
        // A new pixmap's contents are undefined until it is filled; transparent lets the ground
        // show round the glyph.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is baked into the pixmap here, so it must be picked by the scheme instead of
        // being read from the environment later.
        painter.fillPath(LockGlyph(QRectF(0, 0, size, size)), Theme::primary(scheme));
        // Ends the painting before the label takes the pixmap; the painter would otherwise stay
        // active on it until the end of the loop's body.
        painter.end();
        glyph->setPixmap(picture);
        badges.push_back(captioned(std::move(glyph), QStringLiteral("glyph %1").arg(size)));
    }
    // Built by pushing and moving, since a braced list would have to copy the unique pointers.
    std::vector<Cells> sheet;
    sheet.push_back(std::move(badges));
    return rows(std::move(sheet));
});


// Applied to a view before captioned() wraps it, so the view alone is disabled and its caption
// keeps the normal text colour.
template <typename View>
std::unique_ptr<QWidget> disabled(std::unique_ptr<View> view) {
    view->setEnabled(false);
    return view;
}

// captioned() and rows() align their cells instead of stretching them, so a view without a fixed
// width would stand at its own size hint.
std::unique_ptr<QWidget> sized(std::unique_ptr<QWidget> view, int width) {
    view->setFixedWidth(width);
    return view;
}

const screens::Registration standIns("stand-ins", [](ColorScheme) {
    std::vector<Cells> sheet(4);
    sheet[0].push_back(captioned(std::make_unique<SwitchStandIn>(true), QStringLiteral("switch on")));
    sheet[0].push_back(captioned(std::make_unique<SwitchStandIn>(false), QStringLiteral("switch off")));
    sheet[0].push_back(captioned(disabled(std::make_unique<SwitchStandIn>(true)), QStringLiteral("on, disabled")));
    sheet[0].push_back(captioned(disabled(std::make_unique<SwitchStandIn>(false)), QStringLiteral("off, disabled")));
    const QStringList labels{QStringLiteral("Off"), QStringLiteral("Text"), QStringLiteral("Meter")};
    sheet[1].push_back(captioned(sized(std::make_unique<SegmentedStandIn>(labels, 0), 200), QStringLiteral("first selected")));
    sheet[1].push_back(captioned(sized(std::make_unique<SegmentedStandIn>(labels, 2), 200), QStringLiteral("last selected")));
    // The three labels have the indexes 0 to 2, so 3 is one past the end and matches no segment.
    sheet[1].push_back(captioned(sized(std::make_unique<SegmentedStandIn>(labels, 3), 200), QStringLiteral("none (index 3)")));
    sheet[2].push_back(captioned(sized(std::make_unique<TextFieldStandIn>(QStringLiteral("~/Projects/zumbrel"), QStringLiteral("Folder")), 200),
                                 QStringLiteral("text")));
    // The first argument is the text and the second the placeholder: with no text, "Folder" is
    // what remains to show. The next field has neither.
    sheet[2].push_back(captioned(sized(std::make_unique<TextFieldStandIn>(QString(), QStringLiteral("Folder")), 200),
                                 QStringLiteral("placeholder")));
    sheet[2].push_back(captioned(sized(std::make_unique<TextFieldStandIn>(QString(), QString()), 200), QStringLiteral("empty")));
    // Live controls wrapped for pictures: these pictures show their stand-ins.
    sheet[3].push_back(captioned(std::unique_ptr<QWidget>(screenshotStandIn(new QCheckBox(QStringLiteral("live")),
                                                                            new SwitchStandIn(true))),
                                 QStringLiteral("wrapped check box")));
    sheet[3].push_back(captioned(sized(std::unique_ptr<QWidget>(screenshotStandIn(new QLineEdit(QStringLiteral("live")),
                                                                                  new TextFieldStandIn(QStringLiteral("still"), QString()))),
                                       200),
                                 QStringLiteral("wrapped line edit")));
    return rows(std::move(sheet));
});

}  // namespace
}  // namespace zumbrel
