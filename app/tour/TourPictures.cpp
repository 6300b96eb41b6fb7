/*
 * Draws the tour's example pictures with QPainter, from fixed sample content. Each picture pairs a
 * height, worked out from its width, with a paint that takes the position and width of its bounds
 * and works out the height again itself. Both sides add up the same row heights, gaps and font
 * line heights, so a spacing changed in one must be changed in the other or the content no longer
 * fits its frame. Helpers draw the repeated rows, and later drawing covers earlier drawing, so
 * shadows come before cards and the pointer comes last.
 */
#include "app/tour/TourPictures.hpp"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>
#include <string>

#include "app/kit/PinGlyph.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "core/launch/LauncherKind.hpp"

namespace zumbrel {

using picture::font;
using picture::lineHeight;
using picture::Run;

namespace {

using picture::rgb;

bool isDark(ColorScheme scheme) { return scheme == ColorScheme::dark; }

// The divider inside a card or panel: lighter than it in the dark scheme, darker in the light.
QColor rowDivider(ColorScheme scheme) { return isDark(scheme) ? rgb(255, 255, 255, 0.08) : rgb(0, 0, 0, 0.06); }

// A drawn settings pane under its breadcrumb, 10 below it and filling the rest of `height`, on
// `panel` with a hairline border; gives its inside, 14 in from every edge.
QRectF settingsPane(QPainter& painter, const QRectF& bounds, qreal height, const Breadcrumb& crumbs) {
    crumbs.paint(painter, bounds.topLeft());
    // `height` is that of the whole picture, so the breadcrumb and the gap of 10 are taken off and
    // the pane ends exactly at the picture's bottom.
    const QRectF pane(bounds.left(), bounds.top() + Breadcrumb::height + 10, bounds.width(),
                      height - Breadcrumb::height - 10);
    picture::fillRounded(painter, pane, 14, crumbs.colors.panel);
    picture::strokeRoundedInside(painter, pane, 14, 1, crumbs.colors.hairline);
    // Callers count this inset of 14 at the top and bottom in their own height sums.
    return pane.adjusted(14, 14, -14, -14);
}

// ---- Value ------------------------------------------------------------------------------------

constexpr qreal valueRowHeight = 48;  // 10 + the 28-point dot + 10
constexpr qreal valueInset = 6;

// Height and paint both build their paragraph from these runs, so the lines that are measured are
// the lines that are drawn.
std::vector<Run> verdict(const PictureColors& colors) {
    return {{QStringLiteral("Both have room, but claude-work's 70% is gone in 9 hours. "), font(12), colors.secondary},
            {QStringLiteral("Use it or lose it."), font(12, QFont::DemiBold), colors.gold}};
}

// The 24 is 12 on either side, which lines the words up with the content of the rows above. A
// picture 544 wide gives 544 - 12 - 24 = 508.
qreal verdictWidth(qreal width) { return width - 2 * valueInset - 24; }

// Lays the row out as a dot, a flexible middle column and a fixed trailing slot. A row 532 wide
// has 508 inside its margins, which leaves 508 - 28 - 12 - 12 - 84 = 372 for the middle column.
void valueRow(QPainter& painter, const QRectF& row, const PictureColors& colors, Provider provider,
              const QString& name, const QString& detail, qreal fraction, bool raised) {
    if (raised) {
        // The shadow goes first, so that the card covers the part of it that lies underneath.
        picture::paintShadow(painter, row, 10, colors.shadow, 1.5, {0, 1});
        picture::fillRounded(painter, row, 10, colors.card);
    }
    const QRectF inner = row.adjusted(12, 10, -12, -10);
    ProviderDot{provider, 28, colors.scheme}.paint(painter, {inner.left(), inner.center().y() - 14});
    // Both kinds of row reserve the same trailing width, whatever words stand there, so the meters
    // of stacked rows start and end at the same places.
    const qreal trailing = 84;
    const QRectF column(inner.left() + 28 + 12, inner.top(), inner.width() - 28 - 12 - 12 - trailing, inner.height());
    const QFont nameFont = font(13, QFont::DemiBold);
    const qreal line = lineHeight(nameFont);
    // Centres the name line, the gap of 5 and the meter of 6 as one block.
    const qreal top = column.center().y() - (line + 5 + 6) / 2;
    picture::text(painter, QRectF(column.left(), top, column.width(), line), name, nameFont, colors.ink);
    // Name and detail share one line, from opposite ends of the same rectangle. Nothing here keeps
    // them apart, so sample texts must be short enough together.
    picture::text(painter, QRectF(column.left(), top, column.width(), line), detail, font(11), colors.secondary,
                  Qt::AlignRight);
    Meter{fraction, Theme::provider(provider, colors.scheme), 6}.paint(
        painter, QRectF(column.left(), top + line + 5, column.width(), 6));

    const QRectF trail(column.right() + 12, inner.top(), trailing, inner.height());
    if (raised) {
        const QFont badge = font(11, QFont::DemiBold);
        const QString words = QStringLiteral("✦ use next");
        // The capsule is sized from its words, with 8 at either end and 3 above and below, then
        // centred in the trailing slot.
        const QSizeF size(picture::textWidth(badge, words) + 16, lineHeight(badge) + 6);
        const QRectF capsule(trail.center() - QPointF(size.width() / 2, size.height() / 2), size);
        // Saving and restoring keeps the missing pen and the badge's brush from leaking into later
        // drawing.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgb(224, 154, 0, colors.dark() ? 0.22 : 0.14));
        painter.drawPath(Capsule(capsule));
        painter.restore();
        picture::text(painter, capsule, words, badge, colors.gold, Qt::AlignHCenter);
    } else {
        picture::text(painter, trail, QStringLiteral("can wait"), font(11), Theme::tertiary(colors.scheme),
                      Qt::AlignHCenter);
    }
}

// ---- Accounts ---------------------------------------------------------------------------------

constexpr qreal accountRowHeight = 50;

// The left side is placed from the left edge and the status from the right edge, so a wider row
// simply opens the space between them.
void accountRow(QPainter& painter, const QRectF& row, const PictureColors& colors, const QString& name,
                const QString& detail) {
    const QRectF inner = row.adjusted(12, 10, -12, -10);
    ProviderDot{Provider::claude, 26, colors.scheme}.paint(painter, {inner.left(), inner.center().y() - 13});
    const QFont nameFont = font(13, QFont::DemiBold);
    const qreal nameLine = lineHeight(nameFont), detailLine = lineHeight(font(11));
    const qreal top = inner.center().y() - (nameLine + 1 + detailLine) / 2;
    const qreal left = inner.left() + 26 + 10;
    picture::text(painter, QRectF(left, top, inner.width(), nameLine), name, nameFont, colors.ink);
    picture::text(painter, QRectF(left, top + nameLine + 1, inner.width(), detailLine), detail, font(11),
                  colors.secondary);
    const QString status = QStringLiteral("Logged in");
    const qreal statusWidth = picture::textWidth(font(11), status);
    // The status is measured so that it ends at the right margin; its rectangle is one point wider
    // than the measured text.
    picture::text(painter, QRectF(inner.right() - statusWidth, inner.top(), statusWidth + 1, inner.height()), status,
                  font(11), colors.secondary);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(52, 199, 89));
    // Sits 5 to the left of the status and is 7 across. With a status 50 wide, the dot spans from
    // 62 to 55 before the right margin.
    painter.drawEllipse(QRectF(inner.right() - statusWidth - 5 - 7, inner.center().y() - 3.5, 7, 7));
    painter.restore();
}

// ---- Projects ---------------------------------------------------------------------------------

constexpr qreal projectHeaderHeight = 54;
constexpr qreal toolRowHeight = 41;

// The menu button is measured first, set against the right margin, and then filled from left to
// right with the same gaps. `menu` must hold at least one run, because `size() - 1` is unsigned
// and would wrap round to a huge width for an empty list.
void toolRow(QPainter& painter, const QRectF& row, const PictureColors& colors, Provider provider,
             const QString& name, bool pinned, const std::vector<Run>& menu) {
    const QRectF inner = row.adjusted(14, 9, -14, -9);
    ProviderDot{provider, 20, colors.scheme}.paint(painter, {inner.left(), inner.center().y() - 10});
    picture::text(painter, QRectF(inner.left() + 30, inner.top(), inner.width(), inner.height()), name, font(13),
                  colors.ink);

    const qreal pin = pinned ? 9 + 6 : 0;
    const qreal chevron = 8;
    // Adds up the padding, the pin slot, the runs with 6 between them, and a gap and the chevron.
    // One pinned run of width w gives 10 + 15 + w + 0 + 6 + 8 + 10 = w + 49; two unpinned runs
    // totalling w give w + 40.
    const QSizeF button(10 + pin + picture::runsWidth(menu) + 6 * static_cast<qreal>(menu.size() - 1) + 6 + chevron + 10,
                        4 + lineHeight(font(12)) + 4);
    const QRectF face(inner.right() - button.width(), inner.center().y() - button.height() / 2, button.width(),
                      button.height());
    picture::paintShadow(painter, face, 7, colors.shadow, 1, {0, 1});
    picture::fillRounded(painter, face, 7, colors.card);
    qreal x = face.left() + 10;
    if (pinned) {
        paintPinGlyph(painter, QRectF(x, face.center().y() - 4.5, 9, 9), true, Theme::violet(colors.scheme));
        x += 9 + 6;
    }
    // The runs are drawn one at a time to put 6 between them. The 6 added after the last one is
    // the gap before the chevron that the button's width already counts.
    for (const auto& run : menu) x += picture::runs(painter, {x, face.center().y()}, {run}) + 6;
    picture::symbol(painter, QStringLiteral(":/zumbrel/ChevronUp.svg"), QRectF(x, face.center().y() - 3, 8, 6),
                    Theme::tertiary(colors.scheme));
}

// ---- Terminal choice ----------------------------------------------------------------------------

constexpr qreal menuWidth = 150;

// A function and not a constant, since it depends on font metrics. The menu's height, the
// highlighted entry and the step from entry to entry share it, so they stay in line.
qreal menuEntryHeight() { return 4 + lineHeight(font(12)) + 4; }

// ---- Launch -----------------------------------------------------------------------------------

constexpr qreal stripHeight = 32;  // 5 + the 22-point mark plate + 5
// Margins of 4 leave 22 inside, enough for the 20-point dot.
constexpr qreal launchRowHeight = 30;
constexpr qreal panelWidth = 240;
// Measured from the picture's left edge whatever the width, so the panel spans 268 to 508 and a
// picture narrower than 508 would not hold it.
constexpr qreal panelLead = 268;
// The panel's shadow: blurred by 15 and 12 down, it reaches 27 below the panel.
constexpr qreal panelShadowBlur = 15;
constexpr qreal panelShadowDrop = 12;

// Works like the value row at a smaller size, but without a trailing slot: the "next" mark shares
// the name's line, at its right end.
void launchRow(QPainter& painter, const QRectF& row, const PictureColors& colors, Provider provider,
               const QString& name, qreal share, bool next) {
    const QRectF inner = row.adjusted(4, 4, -4, -4);
    ProviderDot{provider, 20, colors.scheme}.paint(painter, {inner.left(), inner.center().y() - 10});
    const QFont nameFont = font(11, QFont::DemiBold);
    const qreal line = lineHeight(nameFont);
    // Centres the name line, a gap of 4 and the meter of 4 as one block.
    const qreal top = inner.center().y() - (line + 4 + 4) / 2;
    const QRectF column(inner.left() + 28, top, inner.width() - 28, line);
    picture::text(painter, column, name, nameFont, colors.ink);
    if (next)
        picture::text(painter, column, QStringLiteral("✦ next"), font(10, QFont::DemiBold), colors.gold,
                      Qt::AlignRight);
    Meter{share, Theme::provider(provider, colors.scheme), 4}.paint(
        painter, QRectF(column.left(), top + line + 4, column.width(), 4));
}

qreal launchButtonHeight() { return 6 + lineHeight(font(12, QFont::DemiBold)) + 6; }
// Follows the panel from top to bottom: padding, two rows with a gap of 8 after each, the button,
// padding. That is 96 plus the button's height, and paint places the button by the same steps.
qreal launchPanelHeight() { return 10 + launchRowHeight + 8 + launchRowHeight + 8 + launchButtonHeight() + 10; }

// ---- Menu bar ---------------------------------------------------------------------------------

constexpr qreal bandHeight = 26;

// The stem of 14, a gap of 2, then the capsule with 4 above and below its words. Paint starts the
// capsule 16 below the frame's top to match.
qreal calloutHeight() { return 14 + 2 + 4 + lineHeight(font(12, QFont::DemiBold)) + 4; }

}  // namespace

// ---- Value ------------------------------------------------------------------------------------

qreal ValuePicture::height(qreal width) const {
    const picture::Paragraph words(verdict(colors), verdictWidth(width));
    // Comes to 126 plus the wrapped words, of which 114 lie above them. A narrower picture may
    // wrap the words onto more lines and so grow taller.
    return valueInset + valueRowHeight + 2 + valueRowHeight + 2 + 8 + words.height() + 6 + valueInset;
}

void ValuePicture::paint(QPainter& painter, const QRectF& bounds) const {
    const QRectF panel(bounds.topLeft(), QSizeF(bounds.width(), height(bounds.width())));
    picture::fillRounded(painter, panel, 14, colors.panel);
    const QRectF inner = panel.adjusted(valueInset, valueInset, -valueInset, -valueInset);
    QRectF row(inner.left(), inner.top(), inner.width(), valueRowHeight);
    valueRow(painter, row, colors, Provider::claude, QStringLiteral("claude-work"),
             QStringLiteral("70% left · resets in 9h"), 0.7, true);
    // Moves on by one row and the gap of 2; the words below are then placed from this second row's
    // bottom.
    row.translate(0, valueRowHeight + 2);
    valueRow(painter, row, colors, Provider::codex, QStringLiteral("codex-personal"),
             QStringLiteral("45% left · resets in 2.5 days"), 0.45, false);
    const picture::Paragraph words(verdict(colors), verdictWidth(bounds.width()));
    // Indented by 12 to start level with the provider dots.
    words.paint(painter, {inner.left() + 12, row.bottom() + 2 + 8});
}

// ---- Terminal ---------------------------------------------------------------------------------

QFont TerminalPicture::mono() { return picture::mono(12); }

namespace {

// The terminal's face is dark in both schemes, so these text colours need no light variant.
const QColor terminalGray = rgb(142, 142, 147);
const QColor terminalWhite = rgb(245, 245, 247);
const QColor terminalLilac = rgb(179, 161, 255);
const QColor terminalOrange = rgb(255, 122, 69);

// Keeps the size of `mono()`, so weighted words sit on the same line as the rest; line heights are
// measured from `mono()` alone.
QFont monoWeight(QFont::Weight weight) { return picture::mono(12, weight); }

}  // namespace

// Adds the space before the command itself, so `command` comes without one: "claude" gives
// "~/code/api $ zumbrel claude".
std::vector<Run> TerminalPicture::prompt(const QString& command) {
    return {{QStringLiteral("~/code/api $ "), mono(), terminalGray},
            {QStringLiteral("zumbrel"), monoWeight(QFont::DemiBold), terminalLilac},
            {QStringLiteral(" ") + command, mono(), terminalWhite}};
}

// `rest` follows the profile directly and must bring its own leading space or separator, as in " ·
// auto · same conversation".
std::vector<Run> TerminalPicture::result(const QString& profile, const QString& rest) {
    return {{QStringLiteral("zumbrel → "), mono(), terminalGray},
            {profile, monoWeight(QFont::Bold), terminalOrange},
            {rest, mono(), terminalGray}};
}

const std::vector<TerminalPicture::Line>& TerminalPicture::continueLines() {
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid. Its fonts and colours do not depend on the scheme.
    static const std::vector<Line> lines = {
        {true, {{QStringLiteral("claude-work is at 92% of its weekly limit."), mono(), rgb(255, 185, 56)}}},
        {false, prompt(QStringLiteral("claude --continue"))},
        {false, result(QStringLiteral("claude-personal"), QStringLiteral(" · auto · same conversation"))},
    };
    return lines;
}

const std::vector<TerminalPicture::Line>& TerminalPicture::launchLines() {
    static const std::vector<Line> lines = {
        {false, prompt(QStringLiteral("claude"))},
        {false, result(QStringLiteral("claude-work"), QStringLiteral(" · auto · 70% week left, resets in 9h"))},
    };
    return lines;
}

qreal TerminalPicture::height(qreal) const {
    const qreal line = lineHeight(mono());
    qreal height = 16 + 16;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) height += 6;
        // A banner has 6 of padding above and below its text and another 6 beneath it, so the line
        // after it stands 12 away instead of 6.
        height += lines[i].banner ? 6 + line + 6 + 6 : line;
    }
    return height;
}

void TerminalPicture::paint(QPainter& painter, const QRectF& bounds) const {
    const QRectF face(bounds.topLeft(), QSizeF(bounds.width(), height(bounds.width())));
    picture::fillRounded(painter, face, 12, isDark(scheme) ? rgb(19, 19, 21) : rgb(30, 30, 33));
    if (isDark(scheme)) picture::strokeRoundedInside(painter, face, 12, 1, rgb(255, 255, 255, 0.08));
    const qreal line = lineHeight(mono());
    qreal y = face.top() + 16;
    const qreal left = face.left() + 18, width = face.width() - 36;
    // Steps down exactly as the height sum does; a new kind of line needs its own branch in both
    // loops.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) y += 6;
        if (lines[i].banner) {
            const QRectF banner(left, y, width, 6 + line + 6);
            picture::fillRounded(painter, banner, 7, rgb(224, 134, 0, 0.14));
            picture::runs(painter, {left + 10, banner.center().y()}, lines[i].text);
            y += banner.height() + 6;
        } else {
            // The runs are placed by the vertical middle of their line, here as in the banner.
            picture::runs(painter, {left, y + line / 2}, lines[i].text);
            y += line;
        }
    }
}

// ---- Accounts ---------------------------------------------------------------------------------

namespace {

// Also the height of the header line, as the button fills it from top to bottom.
qreal addButtonHeight() { return 5 + lineHeight(font(12, QFont::DemiBold)) + 5; }

}  // namespace

qreal AccountsPicture::height(qreal) const {
    // In order: breadcrumb, gap, pane inset, header, gap, two rows with a one-point divider
    // between them, pane inset. That is the breadcrumb and button heights plus 149.
    return Breadcrumb::height + 10 + 14 + addButtonHeight() + 10 + accountRowHeight + 1 + accountRowHeight + 14;
}

void AccountsPicture::paint(QPainter& painter, const QRectF& bounds) const {
    const QRectF inner = settingsPane(
        painter, bounds, height(bounds.width()),
        {Theme::violet(colors.scheme), QStringLiteral(":/zumbrel/PersonCropCircleFill.svg"),
         {QStringLiteral("Settings"), QStringLiteral("Profiles")}, colors});

    const QRectF header(inner.left() + 4, inner.top(), inner.width() - 8, addButtonHeight());
    picture::text(painter, header, QStringLiteral("CLAUDE"), picture::spaced(font(11, QFont::DemiBold), 0.44),
                  colors.secondary);
    const QFont buttonFont = font(12, QFont::DemiBold);
    const QString add = QStringLiteral("+ Add Profile");
    // The words plus 12 at either end. The button is then placed back from the header's right
    // edge, so a longer label grows to the left.
    const qreal buttonWidth = picture::textWidth(buttonFont, add) + 24;
    const QRectF button(header.right() - buttonWidth, header.top(), buttonWidth, header.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::violet(colors.scheme));
    painter.drawPath(Capsule(button));
    painter.restore();
    picture::text(painter, button, add, buttonFont, Qt::white, Qt::AlignHCenter);

    // Two rows of 50 and the divider make 101. The second row starts at 51, just past the divider.
    const QRectF card(inner.left(), header.bottom() + 10, inner.width(), accountRowHeight * 2 + 1);
    picture::paintShadow(painter, card, 10, colors.shadow, 1.5, {0, 1});
    picture::fillRounded(painter, card, 10, colors.card);
    accountRow(painter, QRectF(card.left(), card.top(), card.width(), accountRowHeight), colors,
               QStringLiteral("claude-work"), QStringLiteral("dana@northwind.example · Max 20×"));
    painter.fillRect(QRectF(card.left(), card.top() + accountRowHeight, card.width(), 1), rowDivider(colors.scheme));
    accountRow(painter, QRectF(card.left(), card.top() + accountRowHeight + 1, card.width(), accountRowHeight),
               colors, QStringLiteral("claude-personal"), QStringLiteral("dana.k@fastmail.example · Pro"));

    // Painted last so that it lies on top of both the button and the card below it. The offset
    // counts from the button's top left corner.
    Pointer::paint(painter, button.topLeft() + QPointF(62, 14));
}

// ---- Projects ---------------------------------------------------------------------------------

qreal ProjectsPicture::height(qreal) const {
    // The breadcrumb and its gap, then a panel of 54 + 1 + 41 + 1 + 41 = 138. The panel has no
    // inset of its own in this sum.
    return Breadcrumb::height + 10 + projectHeaderHeight + 1 + toolRowHeight + 1 + toolRowHeight;
}

void ProjectsPicture::paint(QPainter& painter, const QRectF& bounds) const {
    const Breadcrumb crumbs{Theme::folder(colors.scheme), QStringLiteral(":/zumbrel/MenubarRectangle.svg"),
                            {QStringLiteral("Menu bar"), QStringLiteral("Projects"), QStringLiteral("+ Add Folder")},
                            colors};
    crumbs.paint(painter, bounds.topLeft());
    // Drawn here and not through the settings pane helper, since this panel has no border and its
    // dividers run from edge to edge.
    const QRectF panel(bounds.left(), bounds.top() + Breadcrumb::height + 10, bounds.width(),
                       height(bounds.width()) - Breadcrumb::height - 10);
    picture::fillRounded(painter, panel, 12, colors.panel);

    // Leaves 30 in height, in which the name and path lines are centred together.
    const QRectF header = QRectF(panel.left(), panel.top(), panel.width(), projectHeaderHeight).adjusted(14, 12, -14, -12);
    picture::symbol(painter, QStringLiteral(":/zumbrel/FolderFill.svg"),
                    QRectF(header.left(), header.center().y() - 8, 16, 16), Theme::folder(colors.scheme));
    const QFont nameFont = font(13, QFont::DemiBold);
    const qreal nameLine = lineHeight(nameFont), pathLine = lineHeight(picture::mono(11));
    const qreal top = header.center().y() - (nameLine + 1 + pathLine) / 2;
    picture::text(painter, QRectF(header.left() + 26, top, header.width(), nameLine), QStringLiteral("api"), nameFont,
                  colors.ink);
    picture::text(painter, QRectF(header.left() + 26, top + nameLine + 1, header.width(), pathLine),
                  QStringLiteral("~/code/acme/api"), picture::mono(11), colors.secondary);

    // `y` walks down the panel in the order of the height sum: header, divider, row, divider, row.
    qreal y = panel.top() + projectHeaderHeight;
    painter.fillRect(QRectF(panel.left(), y, panel.width(), 1), rowDivider(colors.scheme));
    y += 1;
    toolRow(painter, QRectF(panel.left(), y, panel.width(), toolRowHeight), colors, Provider::claude,
            QStringLiteral("Claude Code"), true, {{QStringLiteral("claude-work"), font(12), colors.ink}});
    y += toolRowHeight;
    painter.fillRect(QRectF(panel.left(), y, panel.width(), 1), rowDivider(colors.scheme));
    y += 1;
    // The two runs are kept separate so that the row puts a gap between them; the words themselves
    // carry no spaces at their ends.
    toolRow(painter, QRectF(panel.left(), y, panel.width(), toolRowHeight), colors, Provider::codex,
            QStringLiteral("Codex"), false,
            {{QStringLiteral("auto →"), font(12), colors.secondary},
             {QStringLiteral("best account"), font(12), colors.ink}});
}

// ---- Terminal choice ----------------------------------------------------------------------------

QStringList TerminalChoicePicture::entries() {
    QStringList names;
    // The names and their order come from the launchers that the app offers, so a launcher added
    // there also appears here and makes the picture taller.
    for (const LauncherKind kind : launcher_kind::offered())
        names << QString::fromStdString(std::string(launcher_kind::displayName(kind)));
    return names;
}

qreal TerminalChoicePicture::height(qreal) const {
    // The menu alone decides the height, between insets of 12 for the card and 14 for the pane.
    // The title and note beside it are not counted and must stay shorter than the menu.
    return Breadcrumb::height + 10 + 14 + 12 + menuHeight() + 12 + 14;
}

qreal TerminalChoicePicture::menuHeight() {
    // Padding of 4 above and below the entries. Six entries of 23 each, for example, would give 4
    // + 138 + 4 = 146.
    return 4 + static_cast<qreal>(entries().size()) * menuEntryHeight() + 4;
}

void TerminalChoicePicture::paint(QPainter& painter, const QRectF& bounds) const {
    const QRectF row = settingsPane(painter, bounds, height(bounds.width()),
                                    {Theme::launchTile(colors.scheme), QStringLiteral(":/zumbrel/PlayFill.svg"),
                                     {QStringLiteral("Settings"), QStringLiteral("Launch")}, colors});
    picture::fillRounded(painter, row, 10, colors.card);
    const QRectF inner = row.adjusted(14, 12, -14, -12);

    const QFont titleFont = font(13, QFont::DemiBold);
    const qreal titleLine = lineHeight(titleFont);
    picture::text(painter, QRectF(inner.left(), inner.top() + 4, inner.width(), titleLine), QStringLiteral("Terminal"),
                  titleFont, colors.ink);
    // Wrapped to what the menu leaves free: a picture 544 wide has 488 inside the card, so the
    // note gets 488 - 150 - 12 = 326.
    const picture::Paragraph note({{QStringLiteral("▶, Launch and notifications open here."), font(11),
                                    colors.secondary}},
                                  inner.width() - menuWidth - 12);
    note.paint(painter, {inner.left(), inner.top() + 4 + titleLine + 2});

    const QRectF menu(inner.right() - menuWidth, inner.top(), menuWidth, menuHeight());
    picture::paintShadow(painter, menu, 9, rgb(0, 0, 0, 0.12), 8, {0, 6});
    picture::fillRounded(painter, menu, 9, colors.menu);
    QRectF entry(menu.left() + 4, menu.top() + 4, menuWidth - 8, menuEntryHeight());
    QPointF pointer;
    for (const QString& label : entries()) {
        const QRectF words = entry.adjusted(10, 4, -10, -4);
        // Matched by the exact display name. The picture relies on such an entry being offered, as
        // the highlight, the tick and the pointer's place all come from this branch; without it
        // `pointer` stays at the painter's origin.
        if (label == QStringLiteral("Ghostty")) {
            picture::fillRounded(painter, entry, 6, Theme::violet(colors.scheme));
            picture::text(painter, words, label, font(12), Qt::white);
            picture::text(painter, words, QStringLiteral("✓"), font(12), Qt::white, Qt::AlignRight);
            pointer = entry.topLeft() + QPointF(60, 10);
        } else {
            picture::text(painter, words, label, font(12), colors.ink);
        }
        entry.translate(0, menuEntryHeight());
    }
    // Painted after the loop, so that the text of later entries cannot cover it.
    Pointer::paint(painter, pointer);
}

// ---- Launch -----------------------------------------------------------------------------------

// The picture holds the panel's shadow too, so that it fades out instead of being cut.
qreal LaunchPicture::height(qreal) const {
    // The strip, a gap of 8, the panel and 27 for its shadow: 67 plus the panel's height.
    return stripHeight + 8 + launchPanelHeight() + panelShadowDrop + panelShadowBlur;
}

void LaunchPicture::paint(QPainter& painter, const QRectF& bounds) const {
    const QRectF strip(bounds.left(), bounds.top(), bounds.width(), stripHeight);
    picture::fillRounded(painter, strip, 8, colors.menuBar);
    const QFont clockFont = font(12);
    const QString clock = QStringLiteral("Wed 9:41 AM");
    // The strip is filled from right to left, with `x` as the left edge of the latest item. Each
    // later step takes off the gap of 18 and the width of the next item.
    qreal x = strip.right() - 14 - picture::textWidth(clockFont, clock);
    picture::text(painter, QRectF(x, strip.top(), strip.right() - x, strip.height()), clock, clockFont, colors.ink);
    x -= 18 + 12;
    picture::symbol(painter, QStringLiteral(":/zumbrel/MagnifyingGlass.svg"),
                    QRectF(x, strip.center().y() - 6, 12, 12), colors.ink);
    x -= 18 + 36;
    const QRectF plate(x, strip.top() + 5, 36, 22);
    picture::fillRounded(painter, plate, 5, Theme::violet(colors.scheme));
    // The insets leave the mark 20 by 16 within its 36 by 22 plate.
    picture::symbol(painter, QStringLiteral(":/zumbrel/MenuBarMark.svg"), plate.adjusted(8, 3, -8, -3), Qt::white);

    // Placed from the left edge, while the icon above is placed from the right, so how the two
    // line up depends on the picture's width.
    const QRectF panel(bounds.left() + panelLead, strip.bottom() + 8, panelWidth, launchPanelHeight());
    picture::paintShadow(painter, panel, 14, rgb(0, 0, 0, 0.14), panelShadowBlur, {0, panelShadowDrop});
    picture::fillRounded(painter, panel, 14, colors.card);
    const QRectF inner = panel.adjusted(10, 10, -10, -10);
    launchRow(painter, QRectF(inner.left(), inner.top(), inner.width(), launchRowHeight), colors, Provider::claude,
              QStringLiteral("claude-work"), 0.7, true);
    launchRow(painter, QRectF(inner.left(), inner.top() + launchRowHeight + 8, inner.width(), launchRowHeight),
              colors, Provider::codex, QStringLiteral("codex-personal"), 0.45, false);
    // Below two rows and their gaps, 2 * 38 = 76 under the panel's inner top.
    const QRectF button(inner.left(), inner.top() + 2 * (launchRowHeight + 8), inner.width(), launchButtonHeight());
    picture::fillRounded(painter, button, 8, Theme::provider(Provider::claude, colors.scheme));
    picture::text(painter, button, QStringLiteral("▶ Launch"), font(12, QFont::DemiBold), Qt::white,
                  Qt::AlignHCenter);
    Pointer::paint(painter, button.topLeft() + QPointF(140, 14));
}

// ---- Menu bar ---------------------------------------------------------------------------------

qreal MenuBarPicture::height(qreal) const { return bandHeight + 6 + calloutHeight() + 18; }

void MenuBarPicture::paint(QPainter& painter, const QRectF& bounds) const {
    const bool dark = isDark(scheme);
    const QColor ink = dark ? rgb(245, 245, 247) : rgb(29, 29, 31);
    const QColor highlight = dark ? rgb(139, 112, 255) : Theme::violet(scheme);
    const QRectF whole(bounds.topLeft(), QSizeF(bounds.width(), height(bounds.width())));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip rounds the corners of the backdrop and the band, which are plain rectangle fills.
    // It lasts until the restore below.
    painter.setClipPath(picture::rounded(whole, 12));
    QLinearGradient backdrop(whole.topLeft(), whole.bottomRight());
    backdrop.setColorAt(0, dark ? rgb(42, 33, 80) : rgb(220, 211, 255));
    backdrop.setColorAt(1, dark ? rgb(27, 24, 48) : rgb(237, 232, 255));
    painter.fillRect(whole, backdrop);

    const QRectF band(whole.left(), whole.top(), whole.width(), bandHeight);
    // Partly transparent, so the gradient has to be painted before it to show through.
    painter.fillRect(band, dark ? rgb(30, 30, 33, 0.8) : rgb(255, 255, 255, 0.72));
    const QFont clockFont = font(12, QFont::Medium);
    // The clock has a fixed slot of 84, not its measured width, so the items to its left keep
    // their places whatever the font.
    qreal x = band.right() - 14 - 84;
    picture::text(painter, QRectF(x, band.top(), 84, band.height()), QStringLiteral("Thu 10:42 AM"), clockFont, ink,
                  Qt::AlignRight);
    // Puts the plate 144 before the right edge and its middle at 129. The callout's middle is at
    // 49 + 80 = 129 too, so a change to these widths or gaps must be made in the callout's frame
    // as well.
    x -= 16 + 30;
    const QRectF plate(x, band.center().y() - 11, 30, 22);
    picture::fillRounded(painter, plate, 6, highlight);
    picture::symbol(painter, QStringLiteral(":/zumbrel/MenuBarMark.svg"),
                    QRectF(plate.center() - QPointF(8, 6.5), QSizeF(16, 13)), Qt::white);
    x -= 16 + 14;
    picture::strokeRoundedInside(painter, QRectF(x, band.center().y() - 5, 14, 10), 2.5, 1.4, ink);

    // The callout hangs under the mark: its 160-point frame ends 49 points before the right edge.
    const QRectF frame(whole.right() - 49 - 160, band.bottom() + 6, 160, calloutHeight());
    // The stem, 1.5 wide and centred on the frame, joins the band to the callout in the colour of
    // the plate.
    painter.fillRect(QRectF(frame.center().x() - 0.75, frame.top(), 1.5, 14), highlight);
    const QFont calloutFont = font(12, QFont::DemiBold);
    const QString words = QStringLiteral("Zumbrel is up here");
    const QSizeF size(picture::textWidth(calloutFont, words) + 20, 4 + lineHeight(calloutFont) + 4);
    const QRectF capsule(frame.center().x() - size.width() / 2, frame.top() + 16, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? rgb(58, 46, 112) : rgb(255, 255, 255));
    painter.drawPath(Capsule(capsule));
    picture::text(painter, capsule, words, calloutFont, dark ? rgb(229, 222, 255) : rgb(75, 47, 201),
                  Qt::AlignHCenter);
    painter.restore();
    // Drawn after the restore, outside the clip, and on top of the band and backdrop that it
    // outlines.
    if (dark) picture::strokeRoundedInside(painter, whole, 12, 0.5, rgb(255, 255, 255, 0.08));
}

}  // namespace zumbrel
