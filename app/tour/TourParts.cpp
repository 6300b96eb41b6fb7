/*
 * Implements the tour's small widgets, which draw themselves with the picture helpers and look up
 * the colour scheme when measuring or painting, so no scheme-dependent colour is stored in them.
 * The wrapping widgets report a height for a given width by laying out the same paragraphs, in the
 * same column width, that they later paint; the two calculations have to stay in step or text is
 * cut. State changes follow one pattern: update the accessible name, ask the layout for a new
 * size, then repaint. The alerts row listens to its model and follows it by itself, while the
 * command-line result is told its state through a setter.
 */
#include "app/tour/TourParts.hpp"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/tour/TourAccessibility.hpp"

namespace zumbrel {

using picture::font;
using picture::lineHeight;
using picture::Run;

namespace {

using picture::either;
using picture::rgb;


// Sizes are rounded up, so that text measuring 17.2 gets 18 pixels and not 17.
int ceiled(qreal value) { return static_cast<int>(std::ceil(value)); }

}  // namespace

TourPalette::TourPalette(ColorScheme scheme)
    : scheme(scheme),
      body(either(scheme, rgb(152, 152, 157), rgb(110, 110, 115))),
      dotDone(either(scheme, rgb(179, 161, 255), rgb(185, 169, 250))),
      dotAhead(either(scheme, rgb(72, 72, 74), rgb(209, 209, 214))),
      chipFill(either(scheme, rgb(139, 112, 255, 0.2), rgb(110, 76, 245, 0.1))),
      chipText(either(scheme, rgb(201, 188, 255), rgb(74, 47, 194))),
      code(either(scheme, rgb(199, 199, 204), rgb(58, 58, 60))) {}

QColor TourPalette::ink() const { return either(scheme, rgb(245, 245, 247), rgb(0, 0, 0)); }

// ---- Text ---------------------------------------------------------------------------------------

RunsText::RunsText(Runs runs, qreal lineSpacing, QAccessible::Role role, QWidget* parent)
    : QWidget(parent), runs_(std::move(runs)), lineSpacing_(lineSpacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height depends on how the text wraps, so the layout has to ask heightForWidth() instead
    // of relying on the size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks pass through the text to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleRole(this, role);
    // This already calls the function in `runs_`, so whatever it captures has to be ready when the
    // widget is constructed.
    setAccessibleName(plainText());
}

void RunsText::setRuns(Runs runs) {
    runs_ = std::move(runs);
    setAccessibleName(plainText());
    // New words may wrap to another number of lines, so a repaint alone would leave the old height
    // in place.
    updateGeometry();
    update();
}

// The runs are built afresh on each call, which is how a change of scheme reaches the colours. The
// function should therefore be cheap and free of side effects.
std::vector<Run> RunsText::current() const { return runs_(environment::colorScheme(this)); }

QString RunsText::plainText() const {
    QString text;
    for (const auto& run : current()) text += run.text;
    return text;
}

// Finds the run that holds the character at `index`. With runs of 4 and 7 characters, index 3
// belongs to the first and index 4 to the second; an index of 11 or more gives an invalid colour.
QColor RunsText::colourAt(int index) const {
    int start = 0;
    for (const auto& run : current()) {
        if (index < start + run.text.size()) return run.colour;
        start += static_cast<int>(run.text.size());
    }
    return {};
}

int RunsText::heightForWidth(int width) const {
    return ceiled(picture::Paragraph(current(), width, lineSpacing_).height());
}

// 544 stands in for the width until the layout gives a real one.
QSize RunsText::sizeHint() const { return {544, heightForWidth(544)}; }
// Uses the actual width once there is one, so the minimum height matches the present wrapping. A
// width of 0 would break the text into a needlessly tall column.
QSize RunsText::minimumSizeHint() const { return {40, heightForWidth(width() > 0 ? width() : 544)}; }

bool RunsText::event(QEvent* event) {
    // The environment's change event may alter the measured size, so the layout is asked again
    // before the base class handles the event.
    if (event->type() == environment::changed()) updateGeometry();
    return QWidget::event(event);
}

void RunsText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    picture::Paragraph(current(), width(), lineSpacing_).paint(painter, {0, 0});
}

// ---- Buttons ------------------------------------------------------------------------------------

TourButton::TourButton(Style style, QWidget* parent) : QAbstractButton(parent), style_(std::move(style)) {
    // The button takes no keyboard focus, whether by Tab or by click.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void TourButton::setArrow(bool arrow) {
    // An unchanged value returns early, which spares the layout a pass.
    if (arrow_ == arrow) return;
    arrow_ = arrow;
    updateGeometry();
    update();
}

void TourButton::setLabelOpacity(qreal opacity) {
    labelOpacity_ = opacity;
    // Opacity does not affect the size, so a repaint is enough.
    update();
}

namespace {
const QString arrowText = QStringLiteral("→");
}

QSize TourButton::sizeHint() const {
    // The look is resolved for the present scheme on each call, in paintEvent() too, so the font
    // measured here is the one painted.
    const Look look = style_(environment::colorScheme(this));
    qreal width = picture::textWidth(look.font, text());
    if (arrow_) width += 6 + picture::textWidth(look.font, arrowText);
    return {ceiled(width + look.padding.left() + look.padding.right()),
            ceiled(lineHeight(look.font) + look.padding.top() + look.padding.bottom())};
}

bool TourButton::event(QEvent* event) {
    if (event->type() == environment::changed()) updateGeometry();
    return QAbstractButton::event(event);
}

void TourButton::paintEvent(QPaintEvent*) {
    const Look look = style_(environment::colorScheme(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a shadow, the face gives up the bottom 2 pixels to make room for the shadow's downward
    // offset: a button 30 tall gets a face of 28. Without one, the face fills the widget.
    const QRectF face = QRectF(rect()).adjusted(0, 0, 0, look.shadow.alpha() > 0 ? -2 : 0);
    if (look.shadow.alpha() > 0) picture::paintShadow(painter, face, face.height() / 2, look.shadow, 4, {0, 2});
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawPath(Capsule(face));
    if (look.outline.alpha() > 0) {
        painter.setPen(QPen(look.outline, 1));
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the pen's width keeps the 1-pixel outline inside the face, where the
        // widget's edge cannot clip it.
        painter.drawPath(Capsule(face.adjusted(0.5, 0.5, -0.5, -0.5)));
    }
    // Set after the face is drawn, so only the label fades.
    painter.setOpacity(labelOpacity_);
    std::vector<Run> label = {{text(), look.font, look.text}};
    if (arrow_) label.push_back({QStringLiteral(" ") + arrowText, look.font, look.text});
    const qreal width = picture::runsWidth(label);
    // Label and arrow are centred as one group: 80 wide on a face of 120, they start at 20.
    picture::runs(painter, {face.center().x() - width / 2, face.center().y()}, label);
}

// ---- Step chip ----------------------------------------------------------------------------------

namespace {
const QString ofFour = QStringLiteral("of 4");
}

StepChip::StepChip(int number, QString name, QWidget* parent)
    : QWidget(parent), number_(number), name_(std::move(name)) {
    setAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(QStringLiteral("Step %1 of 4: %2").arg(number_).arg(name_));
    // The size is measured once, so the number and name have to be set before this point.
    setFixedSize(sizeHint());
}

QSize StepChip::sizeHint() const {
    // From the left: inset 4, circle 16, gap 5, the name, and 9 at the end. A name 40 wide makes a
    // chip of 74, with "of 4" following 6 pixels after it.
    const qreal chip = 4 + 16 + 5 + picture::textWidth(picture::font(11, QFont::DemiBold), name_) + 9;
    return {ceiled(chip + 6 + picture::textWidth(picture::font(11), ofFour)), 22};
}

void StepChip::paintEvent(QPaintEvent*) {
    const TourPalette palette(environment::colorScheme(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = picture::font(11, QFont::DemiBold);
    // The same sum as in sizeHint(), left unrounded; the two have to change together or the
    // trailing text no longer fits.
    const QRectF chip(0, 0, 4 + 16 + 5 + picture::textWidth(nameFont, name_) + 9, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.chipFill);
    painter.drawPath(Capsule(chip));
    // A circle of 16 placed 3 down is centred in the height of 22.
    const QRectF circle(4, 3, 16, 16);
    painter.setBrush(Theme::violet(palette.scheme));
    painter.drawEllipse(circle);
    picture::text(painter, circle, QString::number(number_), picture::font(10, QFont::Bold), Theme::onFill(palette.scheme),
                  Qt::AlignHCenter);
    picture::text(painter, QRectF(4 + 16 + 5, 0, chip.width(), 22), name_, nameFont, palette.chipText);
    picture::text(painter, QRectF(chip.right() + 6, 0, width(), 22), ofFour, picture::font(11), Theme::tertiary(palette.scheme));
}

// ---- Mark ---------------------------------------------------------------------------------------

TourMark::TourMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(44, 35);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TourMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The tint is looked up at paint time, so a repaint is enough to follow a change of scheme.
    picture::symbol(painter, QStringLiteral(":/zumbrel/MenuBarMark.svg"), QRectF(rect()),
                    Theme::violet(environment::colorScheme(this)));
}

// ---- Alerts row ---------------------------------------------------------------------------------

namespace {

TourButton::Look alertsButtonLook(ColorScheme scheme) {
    TourButton::Look look;
    look.font = picture::font(12, QFont::DemiBold);
    look.text = either(scheme, rgb(229, 222, 255), rgb(75, 47, 201));
    look.fill = either(scheme, rgb(58, 46, 112), rgb(255, 255, 255));
    look.outline = either(scheme, rgb(139, 112, 255, 0.5), Theme::withOpacity(Theme::violet(scheme), 0.35));
    look.padding = QMarginsF(12, 6, 12, 6);
    return look;
}

QColor alertsGreen(ColorScheme scheme) { return either(scheme, rgb(50, 215, 75), rgb(48, 161, 78)); }

}  // namespace

// Keeps a reference to the model, which has to outlive the row. A click goes to the model's act(),
// and the row changes only when the model reports a new state.
AlertsRow::AlertsRow(TourAlertsModel& model, QWidget* parent)
    : QWidget(parent), model_(model), button_(new TourButton(alertsButtonLook, this)) {
    button_->setText(QStringLiteral("Turn On Alerts"));
    connect(button_, &QAbstractButton::clicked, this, [this] { model_.act(); });
    connect(&model_, &TourAlertsModel::stateChanged, this, &AlertsRow::follow);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleRole(this, QAccessible::Grouping);
    // Called last because it needs the button and brings its visibility, the accessible name and
    // the layout in line with the model's present state.
    follow();
}

QSize AlertsRow::sizeHint() const { return {544, heightForWidth(544)}; }

namespace {
const QString alertsOn = QStringLiteral("Alerts on");
}

// Gives the width taken at the right edge, which heightForWidth() and paintEvent() both subtract
// from the text column. The label's extra 4 + 12 is the gap and the checkmark beside it.
qreal AlertsRow::trailingWidth() const {
    if (model_.state() == TourAlertsModel::State::allowed)
        return picture::textWidth(picture::font(12, QFont::DemiBold), alertsOn) + 4 + 12;
    // isVisibleTo() asks whether the button would show along with the row. isVisible() would be
    // false until the window is on screen, and heights measured before that would leave out the
    // button.
    return button_->isVisibleTo(this) ? button_->sizeHint().width() : 0;
}

int AlertsRow::heightForWidth(int width) const {
    // The bell, 12 apart, then the column; at least 8 before the trailing element.
    const qreal trailing = trailingWidth();
    // At a width of 544 with a button of 120, the column is 544 − 14 − 30 − 12 − 128 − 14 = 346;
    // with nothing trailing it is 474.
    const qreal column = width - 14 - 30 - 12 - (trailing > 0 ? trailing + 8 : 0) - 14;
    const qreal text = lineHeight(picture::font(13, QFont::DemiBold)) + 2 +
                       picture::Paragraph({{subtitle(), picture::font(12), QColor()}}, column).height();
    // The tallest of bell, text and button decides the height. The button counts even while
    // hidden, so the row does not drop below its height when the button goes away.
    return static_cast<int>(std::ceil(12 + std::max<qreal>({30, text, qreal(button_->sizeHint().height())}) + 12));
}

QString AlertsRow::title() const {
    return model_.state() == TourAlertsModel::State::off ? QStringLiteral("Alerts are off for Zumbrel")
                                                         : QStringLiteral("Get a heads-up before you hit a limit");
}

QString AlertsRow::subtitle() const {
    return model_.state() == TourAlertsModel::State::off
               ? QStringLiteral(
                     "No notification service answers in this desktop session; start one to hear before a limit.")
               : QStringLiteral("One per session, with a button to switch accounts.");
}

void AlertsRow::follow() {
    const auto state = model_.state();
    // Alerts on: a label instead; off: nothing to press, no settings page to open here.
    button_->setVisible(state == TourAlertsModel::State::unknown || state == TourAlertsModel::State::notAsked);
    setAccessibleName(title() + QStringLiteral(". ") + subtitle());
    // Places the button directly, because a change of state need not resize the row and Qt would
    // then send no resize event. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    updateGeometry();
    update();
}

void AlertsRow::resizeEvent(QResizeEvent*) {
    const QSize size = button_->sizeHint();
    // The button ends 14 pixels from the right edge and is centred vertically. In a row of 544 ×
    // 60, a button of 120 × 28 goes to (410, 16).
    button_->setGeometry(width() - 14 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
}

void AlertsRow::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const TourPalette palette(scheme);
    const auto state = model_.state();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    picture::fillRounded(painter, face, 12, either(scheme, rgb(42, 36, 66), rgb(245, 243, 255)));
    const QRectF inner = face.adjusted(14, 12, -14, -12);

    const QRectF bell(inner.left(), inner.center().y() - 15, 30, 30);
    painter.setPen(Qt::NoPen);
    // The grey bell marks the off state; the other states share the violet one.
    painter.setBrush(state == TourAlertsModel::State::off ? either(scheme, rgb(99, 99, 102), rgb(174, 174, 178))
                                                          : either(scheme, rgb(139, 112, 255), Theme::violet(scheme)));
    painter.drawEllipse(bell);
    picture::symbol(painter, QStringLiteral(":/zumbrel/BellFill.svg"), QRectF(bell.center() - QPointF(7, 7), QSizeF(14, 14)),
                    Qt::white);

    // The button is a child widget and paints itself; only the "Alerts on" label and its checkmark
    // are drawn here.
    const qreal trailing = trailingWidth();
    if (state == TourAlertsModel::State::allowed) {
        const QFont onFont = picture::font(12, QFont::DemiBold);
        const qreal width = picture::textWidth(onFont, alertsOn);
        const QColor green = alertsGreen(scheme);
        picture::text(painter, QRectF(inner.right() - width, inner.top(), width + 1, inner.height()), alertsOn, onFont,
                      green);
        picture::symbol(painter, QStringLiteral(":/zumbrel/Checkmark.svg"),
                        QRectF(inner.right() - width - 4 - 12, inner.center().y() - 6, 12, 12), green);
    }

    const qreal left = bell.right() + 12;
    // This has to equal the column in heightForWidth(), or the subtitle wraps differently from
    // what was measured. At 544, the text starts at 56 and the inner edge is at 530, again giving
    // 474 before any trailing part.
    const qreal columnWidth = inner.right() - left - (trailing > 0 ? trailing + 8 : 0);
    const QFont titleFont = picture::font(13, QFont::DemiBold);
    const picture::Paragraph sub({{subtitle(), picture::font(12), palette.body}}, columnWidth);
    const qreal titleLine = lineHeight(titleFont);
    // Title and subtitle are centred as one block, so they stay balanced when the bell or button
    // sets the height. A title of 16 and a subtitle of 30 make 48; in a row of 72 the block starts
    // at 12.
    const qreal top = inner.center().y() - (titleLine + 2 + sub.height()) / 2;
    picture::text(painter, QRectF(left, top, columnWidth, titleLine), title(), titleFont, palette.ink());
    sub.paint(painter, {left, top + titleLine + 2});
}

// ---- Command-line result ------------------------------------------------------------------------

namespace {

struct ResultLook {
    QString badge;
    QColor circle, symbol, fill;
};

ResultLook resultLook(TourInstallModel::State install, ColorScheme scheme) {
    using State = TourInstallModel::State;
    const QColor white = Qt::white, black = Qt::black;
    // There is no default case, so the compiler can warn when a new state is added. Checking and
    // not linked both leave the switch for the neutral grey look below.
    switch (install) {
        case State::installed:
            return {QStringLiteral(":/zumbrel/Checkmark.svg"), either(scheme, rgb(50, 215, 75), rgb(48, 161, 78)),
                    either(scheme, black, white), either(scheme, rgb(22, 48, 31), rgb(238, 249, 241))};
        case State::linkedNotFound:
            return {QStringLiteral(":/zumbrel/Exclamationmark.svg"),
                    either(scheme, rgb(255, 179, 64), rgb(224, 138, 0)), either(scheme, black, white),
                    either(scheme, rgb(58, 42, 14), rgb(255, 246, 229))};
        case State::checking:
        case State::notLinked: break;
    }
    return {QStringLiteral(":/zumbrel/Minus.svg"), either(scheme, rgb(99, 99, 102), rgb(174, 174, 178)), white,
            either(scheme, rgb(44, 44, 46), rgb(242, 242, 245))};
}

constexpr qreal resultPadding = 14;

}  // namespace

CLIResultLine::CLIResultLine(TourInstallModel::State install, QWidget* parent) : QWidget(parent), install_(install) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleRole(this, QAccessible::StaticText);
    // The setter is called although the member already holds the value, because it also builds the
    // accessible name.
    setInstall(install);
}

void CLIResultLine::setInstall(TourInstallModel::State install) {
    install_ = install;
    const auto more = detail();
    // The name joins title and detail into one sentence sequence; while checking there is no
    // detail, so the title stands alone.
    setAccessibleName(title() + (more ? QStringLiteral(". ") + *more : QString()));
    updateGeometry();
    update();
}

// The title is split into runs so that the command's name can be set in the monospaced font within
// an ordinary sentence.
std::vector<Run> CLIResultLine::titleRuns(ColorScheme scheme) const {
    const TourPalette palette(scheme);
    const QFont plain = picture::font(13, QFont::DemiBold);
    const QFont command = picture::mono(12, QFont::DemiBold);
    using State = TourInstallModel::State;
    switch (install_) {
        case State::checking: return {{QStringLiteral("Checking your terminal…"), plain, palette.ink()}};
        case State::installed:
            return {{QStringLiteral("The "), plain, palette.ink()},
                    {QStringLiteral("zumbrel"), command, palette.ink()},
                    {QStringLiteral(" command is installed"), plain, palette.ink()}};
        case State::linkedNotFound:
            return {{QStringLiteral("Installed, but new terminals won't find it yet"), plain, palette.ink()}};
        case State::notLinked:
            return {{QStringLiteral("The "), plain, palette.ink()},
                    {QStringLiteral("zumbrel"), command, palette.ink()},
                    {QStringLiteral(" command isn't installed"), plain, palette.ink()}};
    }
    // Reached only by a value outside the enumeration; the title is then empty.
    return {};
}

// No value means there is no second line, which is the case while checking. Measuring and painting
// both test for it, so neither leaves a gap for a missing detail.
std::optional<std::vector<Run>> CLIResultLine::detailRuns(ColorScheme scheme) const {
    const TourPalette palette(scheme);
    const Run linkedAt{QStringLiteral("Linked at "), picture::font(12), palette.body};
    const Run path{QStringLiteral("~/.local/bin/zumbrel"), picture::mono(11), palette.code};
    using State = TourInstallModel::State;
    switch (install_) {
        case State::checking: return std::nullopt;
        case State::installed:
            return std::vector<Run>{linkedAt, path,
                                    {QStringLiteral(". Open a new terminal and run "), picture::font(12), palette.body},
                                    {QStringLiteral("zumbrel"), picture::mono(11), palette.code},
                                    {QStringLiteral("."), picture::font(12), palette.body}};
        case State::linkedNotFound:
            return std::vector<Run>{
                linkedAt, path,
                {QStringLiteral(", which isn't on your PATH. Settings › Command Line has the line to add."), picture::font(12),
                 palette.body}};
        case State::notLinked:
            return std::vector<Run>{
                {QStringLiteral("That's fine: add it any time in Settings › Command Line."), picture::font(12), palette.body}};
    }
    return std::nullopt;
}

QString CLIResultLine::title() const {
    QString text;
    // The wording is the same in both schemes, so a fixed one will do for reading the text back.
    for (const auto& run : titleRuns(ColorScheme::light)) text += run.text;
    return text;
}

std::optional<QString> CLIResultLine::detail() const {
    const auto runs = detailRuns(ColorScheme::light);
    if (!runs) return std::nullopt;
    QString text;
    for (const auto& run : *runs) text += run.text;
    return text;
}

int CLIResultLine::heightForWidth(int width) const {
    const ColorScheme scheme = environment::colorScheme(this);
    // Subtracts the padding on both sides, the badge of 18 and the gap of 10: a width of 544
    // leaves 488 for the text.
    const qreal column = width - 2 * resultPadding - 18 - 10;
    qreal height = picture::Paragraph(titleRuns(scheme), column).height();
    if (const auto more = detailRuns(scheme)) height += 2 + picture::Paragraph(*more, column, 2).height();
    // The minimum of 18.5 is the badge with its half-pixel offset. A title of 12 would still give
    // 12 + 18.5 + 12 = 42.5, rounded up to 43.
    return ceiled(12 + std::max<qreal>(18.5, height) + 12);
}

QSize CLIResultLine::sizeHint() const { return {544, heightForWidth(544)}; }

void CLIResultLine::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    const ResultLook look = resultLook(install_, scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    picture::fillRounded(painter, QRectF(rect()), 10, look.fill);
    const QRectF badge(resultPadding, 12 + 0.5, 18, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.circle);
    painter.drawEllipse(badge);
    picture::symbol(painter, look.badge, QRectF(badge.center() - QPointF(4.5, 4.5), QSizeF(9, 9)), look.symbol);
    const qreal left = badge.right() + 10;
    // Works out to the same column as in heightForWidth(): at 544 the text starts at 42, and 544 −
    // 42 − 14 is again 488.
    const qreal column = width() - left - resultPadding;
    // The heading is kept as a variable because its wrapped height decides where the detail
    // starts, 2 pixels below it.
    const picture::Paragraph heading(titleRuns(scheme), column);
    heading.paint(painter, {left, 12});
    if (const auto more = detailRuns(scheme))
        picture::Paragraph(*more, column, 2).paint(painter, {left, 12 + heading.height() + 2});
}

}  // namespace zumbrel
