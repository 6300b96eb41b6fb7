/*
 * Shows the sheet that adds a profile or logs in to one again, as a view of a ProfileSheetModel
 * that holds the state. Clicks and edits go to the model; its change signals come back to refresh,
 * which sets texts, visibility and enabled states anew and then fits the height. Cancelling and
 * closing only ask the model to cancel: the sheet ends when the phase reaches Done, and closed_
 * makes sure onClose_ runs once. Quitting goes through endForQuit, which ends the sheet even if
 * the phase stays as it was. The painted widgets choose their colours while painting, by the
 * scheme of the moment.
 */
#include "app/editing/AddProfileSheet.hpp"

#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>
#include <QtGui/QTextDocument>
#include <QtGui/QPalette>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/QuitDeferral.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Spinning.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/ProfileSheetModel.hpp"
#include "app/platform/TemplateImage.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

using Tone = std::function<QColor(ColorScheme)>;

namespace {

// Wraps the tone instead of a finished colour, so the scheme is still chosen at paint time and the
// opacity applies to whichever colour comes out.
Tone faded(Tone tone, qreal opacity) {
    return [tone = std::move(tone), opacity](ColorScheme scheme) { return Theme::withOpacity(tone(scheme), opacity); };
}

// The phases in which a login is under way, in the browser or in a terminal. refresh locks the
// tool chips and the name meanwhile. TerminalTimedOut doesn't count, so both can be changed again
// then.
bool isBusy(const ProfileSheetModel::Phase& phase) {
    return std::holds_alternative<ProfileSheetModel::SigningIn>(phase) ||
           std::holds_alternative<ProfileSheetModel::Terminal>(phase);
}

// A caption over its control.
QWidget* field(const QString& caption, const QList<QWidget*>& content) {
    auto* holder = new QWidget;
    auto* column = tightColumn(holder, 6);
    column->addWidget(plainLabel(caption, Theme::font(11, QFont::DemiBold), Theme::secondary));
    for (QWidget* part : content) column->addWidget(part);
    return holder;
}

}  // namespace

// A capsule button: violet with white text (primary) or the faint fill with the text colour,
// faded while disabled.
class SheetPill final : public QAbstractButton {
public:
    SheetPill(const QString& title, bool primary) : primary_(primary) {
        setTitle(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // The width follows from the text, so a new title needs updateGeometry to be given its room as
    // well as a repaint. The accessible name has to change along with it, as refresh gives the
    // primary button several titles.
    void setTitle(const QString& title) {
        setText(title);
        setAccessibleName(title);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Must be the font paintEvent draws with, or the title no longer fits. The additions leave
        // 14 px on either side and 6 px above and below: a title 50 px wide makes a pill of 78.
        const QFontMetrics metrics(Theme::font(12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 12};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before the fill and the text, so both fade together.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.fillPath(Capsule(QRectF(rect())), primary_ ? Theme::violet(scheme) : Theme::fill(scheme));
        painter.setFont(Theme::font(12, QFont::DemiBold));
        painter.setPen(primary_ ? Theme::onFill(scheme) : Theme::primary(scheme));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool primary_;
};

// The tool chips on their capsule track; the chosen one on a white capsule of its own.
class ToolChips final : public QWidget {
public:
    // A chip doesn't choose itself. A click goes to the model, and refresh then hands every chip
    // its two flags.
    class Chip final : public QAbstractButton {
    public:
        Chip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
            setText(title);
            setAccessibleName(title);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        // Stores how the chip is painted and nothing more; whether it can be clicked is set apart
        // from this, with setEnabled. The name hides QWidget::show() for callers that hold a Chip.
        void show(bool selected, bool available) {
            selected_ = selected;
            available_ = available;
            update();
        }
        bool selected() const { return selected_; }
        QSize sizeHint() const override {
            const QFontMetrics metrics(Theme::font(12, QFont::DemiBold));
            return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 10};
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            const ColorScheme scheme = environment::colorScheme(this);
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            if (selected_) {
                // The bottom gives up 1 px more than the other sides to leave room for the shadow,
                // which is the same capsule moved down by 1. In a chip 25 px high the capsule runs
                // from 0.5 to 23.5 and its shadow from 1.5 to 24.5, still inside the widget.
                const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
                painter.fillPath(Capsule(shape.translated(0, 1)), Theme::shadow(31 / 255.0));
                painter.fillPath(Capsule(shape), Theme::selectedPill(scheme));
            }
            QColor colour = selected_ ? Theme::primary(scheme) : Theme::secondary(scheme);
            // Comes after the choice above so that it wins: a chip that is selected but
            // unavailable is still painted dim.
            if (!available_) colour = Theme::withOpacity(Theme::tertiary(scheme), 0.6);
            painter.setPen(colour);
            painter.setFont(Theme::font(12, selected_ ? QFont::DemiBold : QFont::Normal));
            painter.drawText(rect(), Qt::AlignCenter, text());
        }

    private:
        bool selected_ = false;
        bool available_ = true;
    };

    ToolChips() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(3, 3, 3, 3);
        row->setSpacing(2);
        // The order of provider::allCases is a rule here: chips[i] stands for allCases[i], both
        // where the sheet connects the clicks and where refresh sets the flags. The equal stretch
        // shares the track's spare width among the chips.
        for (const Provider tool : provider::allCases) {
            auto* chip = new Chip(PlainText::text(provider::displayName(tool)), this);
            row->addWidget(chip, 1);
            chips.push_back(chip);
        }
    }
    std::vector<Chip*> chips;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Capsule(QRectF(rect())), Theme::fill(environment::colorScheme(this)));
    }
};

namespace {

// The name entry's rounded ground, outlined in violet while its field has the focus.
class NameFrame final : public QWidget {
public:
    // Focus events go to the line edit and not to the frame around it, so the frame watches the
    // field to learn when its outline must change.
    explicit NameFrame(QLineEdit* field) : field_(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        // Passes the event on. Returning true would swallow it, and the field would miss its own
        // focus change.
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        const bool focused = field_->hasFocus();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 makes room for the 2 px halo pen, which is centred on the edge and so
        // covers 0 to 2 px from the border. The ground and the thin outline are drawn after it,
        // half a pixel further in, and leave the halo's outer part showing.
        const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (focused) {
            painter.setPen(QPen(Theme::withOpacity(Theme::violet(scheme), 0.2), 2));
            painter.drawRoundedRect(shape, 8, 8);
        }
        painter.setBrush(Theme::fieldGround(scheme));
        painter.setPen(QPen(focused ? Theme::withOpacity(Theme::violet(scheme), 0.6)
                                    : Theme::withOpacity(Theme::primary(scheme), 0.12),
                            1));
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QLineEdit* field_;
};

// The spinner's turning quarter arc.
class Arc final : public QWidget {
public:
    explicit Arc(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    // Must be set before the first paint, which calls it without a test, and calling an empty
    // function throws. IconArea::show sets it before it makes the arc visible.
    Tone tint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint(environment::colorScheme(this)), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, starting at three o'clock and positive
        // counter-clockwise, so -90 * 16 = -1440 is a quarter turn clockwise. The inset of 0.8 is
        // half the pen's 1.6 and keeps the stroke inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8), 0, -90 * 16);
    }
};

// The status box's 18-point icon place: the spinner, a symbol in the tint, or nothing.
class IconArea final : public QWidget {
public:
    IconArea() : arc_(new Arc(this)) {
        setFixedSize(18, 18);
        // 2 + 14 + 2 fills the 18 points, which centres the arc and lays it exactly over the ring
        // that paintEvent draws in the same rectangle.
        arc_->move(2, 2);
        new Spinning(arc_, 0.9);
    }
    // The arc is a child that paints itself, so it needs its own copy of the tint. While spinning
    // is set the symbol is kept but not drawn.
    void show(Tone tint, bool spinning, QString symbol) {
        tint_ = std::move(tint);
        arc_->tint = tint_;
        spinning_ = spinning;
        symbol_ = std::move(symbol);
        arc_->setVisible(spinning);
        update();
    }
    bool spinning() const { return spinning_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Until show has been called there is no tone to ask for a colour.
        if (!tint_) return;
        const QColor colour = tint_(environment::colorScheme(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (spinning_) {
            // Only the faint track of the spinner. The turning arc is a child widget and so is
            // painted on top of it.
            painter.setPen(QPen(Theme::withOpacity(colour, 0.22), 1.6, Qt::SolidLine, Qt::FlatCap));
            painter.drawEllipse(QRectF(2, 2, 14, 14).adjusted(0.8, 0.8, -0.8, -0.8));
        } else if (!symbol_.isEmpty()) {
            painter.drawImage(QRectF(rect()), templateImage(symbol_, QSizeF(size()), colour, devicePixelRatioF()));
        }
    }

private:
    Arc* arc_;
    Tone tint_;
    bool spinning_ = false;
    QString symbol_;
};

}  // namespace

// A selectable text that wraps anywhere when a word (an address) is longer than the line, and is
// as tall as its lines.
class WrappedText final : public QTextEdit {
public:
    // No frame, no scroll bars and no document margin: the widget's height is then just that of
    // its lines, which is what heightForWidth measures.
    WrappedText() {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setAcceptRichText(false);
        setFont(Theme::font(11));
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        recolour();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Without the focus the text takes no key presses, so Return still reaches the sheet after
        // a click here.
        setFocusPolicy(Qt::NoFocus);
    }
    // Replaces QTextEdit::setText, which guesses whether a string is rich text. Through
    // setPlainText, markup in a tool's message stays literal characters. updateGeometry is needed
    // because a new text can need another height at the same width.
    void setText(const QString& text) {
        setPlainText(text);
        updateGeometry();
    }
    QString text() const { return toPlainText(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measured on a clone, since setting the width on the live document would lay out the
        // visible text again in the middle of a size query. Rounding up keeps a fraction of a
        // pixel from cutting the last line: 41.2 becomes 42.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        return static_cast<int>(std::ceil(copy->size().height()));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // The least height is that of the current width, taken as 40 at the smallest: at 25 px wide
    // the text is measured as if at 40, at 310 as it is.
    QSize minimumSizeHint() const override { return {40, heightForWidth(40 > width() ? 40 : width())}; }

protected:
    bool event(QEvent* event) override {
        if (environment::schemeMayHaveChanged(event)) recolour();
        return QTextEdit::event(event);
    }

private:
    // The colour is written into a style sheet as text, so it doesn't follow the scheme by itself
    // as the painted widgets do. event calls this whenever the scheme may have changed.
    void recolour() {
        const QString sheet = QStringLiteral("QTextEdit { background: transparent; color: %1; }")
                                  .arg(Theme::secondary(environment::colorScheme(this)).name(QColor::HexArgb));
        // Setting a style sheet sends change events to this same widget, and event may then call
        // back in here. Setting it only when it differs ends that round.
        if (styleSheet() != sheet) setStyleSheet(sheet);
    }
};

// The status box: an icon and a title over a selectable detail, on a rounded ground of its tint.
class StatusBox final : public QWidget {
public:
    StatusBox() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Insets::box);
        row->setSpacing(10);
        icon_ = new IconArea;
        row->addWidget(icon_, 0, Qt::AlignTop);
        auto* texts = new QWidget;
        auto* column = tightColumn(texts, 1);
        title = plainLabel({}, Theme::font(12, QFont::DemiBold), Theme::primary);
        detail = new WrappedText;
        column->addWidget(title);
        column->addWidget(detail);
        row->addWidget(texts, 1);
    }
    void show(Tone tint, bool spinning, const QString& symbol, const QString& heading, const QString& text) {
        // The box copies the tint first and only then lets the icon take it over. In the other
        // order the box would keep a function that had been moved from.
        tint_ = tint;
        icon_->show(std::move(tint), spinning, symbol);
        title->setText(heading);
        detail->setText(text);
        // An empty detail is hidden, not just blank, so that it takes up no line in the box.
        // statusDetail reads the same hidden state.
        detail->setVisible(!text.isEmpty());
        update();
    }
    QLabel* title;
    WrappedText* detail;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tint_) return;
        const ColorScheme scheme = environment::colorScheme(this);
        const QColor colour = tint_(scheme);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setBrush(Theme::withOpacity(colour, scheme == ColorScheme::dark ? 0.16 : 0.08));
        painter.setPen(QPen(Theme::withOpacity(colour, 0.3), 0.5));
        painter.drawRoundedRect(shape, 12, 12);
    }

private:
    IconArea* icon_;
    Tone tint_;
};

// Gives two parts with a newline between them: the sheet's own words, then the address. refresh
// relies on that newline to treat the parts differently. No output, or output without an address,
// gives nullopt, and refresh then keeps its general sentence.
std::optional<std::string> AddProfileSheet::link(const std::optional<std::string>& output) {
    if (!output) return std::nullopt;
    // The address once, under the sheet's own words: the tool's words around it say the same.
    const auto address = ProfileSheetModel::signInAddress(*output);
    if (!address) return std::nullopt;
    return "If no browser opened, visit:\n" + *address;
}

AddProfileSheet::AddProfileSheet(ProfileSheetModel& model, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), model_(model), onClose_(std::move(onClose)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    const bool adding = model_.purpose().isAdd();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Insets::sheet);
    column->setSpacing(16);

    // The header.
    const QString title = adding ? QStringLiteral("Add a Profile")
                                 : QStringLiteral("Log In Again to ") + PlainText::oneLine(model_.profileID().rawValue);
    setWindowTitle(title);
    auto* header = new QWidget;
    auto* lines = tightColumn(header, 3);
    lines->addWidget(plainLabel(title, Theme::font(16, QFont::Bold), Theme::primary));
    subtitle_ = plainLabel({}, Theme::font(12), Theme::secondary);
    subtitle_->setWordWrap(true);
    lines->addWidget(subtitle_);
    column->addWidget(header);

    // The tool and the name, when adding.
    chips_ = new ToolChips;
    for (std::size_t i = 0; i < chips_->chips.size(); ++i) {
        // The click only tells the model. The chip looks selected once a signal from the model has
        // brought refresh round, so chips and model can't disagree for long.
        connect(chips_->chips[i], &QAbstractButton::clicked, this,
                [this, i] { model_.setProvider(provider::allCases[i]); });
    }
    unavailable_ = plainLabel({}, Theme::font(11), Theme::tertiary);
    unavailable_->setWordWrap(true);
    toolField_ = field(QStringLiteral("Tool"), {chips_, unavailable_});

    nameField_ = new QLineEdit;
    nameField_->setFrame(false);
    nameField_->setPlaceholderText(QStringLiteral("client"));
    nameField_->setFont(Theme::font(13));
    nameField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    nameField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
    // A line edit draws its text 2 px in from its edge; the name follows the prefix directly.
    nameField_->setTextMargins(-2, 0, 0, 0);
    nameField_->setText(PlainText::text(model_.name()));
    nameField_->setMinimumHeight(QFontMetrics(Theme::font(13)).height() + 2);
    // textEdited reports the user's typing but not setText, so refresh can write the model's name
    // into the field without it being sent straight back.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text.toStdString()); });
    auto* entry = new NameFrame(nameField_);
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(10, 7, 10, 7);
    entryRow->setSpacing(0);
    prefix_ = plainLabel({}, Theme::font(13), Theme::secondary);
    entryRow->addWidget(prefix_, 0, Qt::AlignVCenter);
    entryRow->addWidget(nameField_, 1, Qt::AlignVCenter);

    auto* usageRow = new QWidget;
    auto* usageLine = tightRow(usageRow, 4);
    usageLine->addWidget(plainLabel(QStringLiteral("Used in commands:"), Theme::font(11), Theme::tertiary));
    usage_ = plainLabel({}, Theme::monospaced(10), faded(Theme::primary, 0.8));
    usage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    usage_->setWordWrap(true);
    // Together with the ignored width below, this lets a long command wrap in what is left of the
    // row. With its natural width it would press against the sheet's fixed one.
    usage_->setMinimumWidth(1);
    usage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    usageLine->addWidget(usage_, 1);
    auto* icons = new QWidget;
    icons->setFixedSize(16, 16);
    // Both icons lie on the same spot, and refresh shows exactly one of them, depending on copied.
    copyIcon_ = Glyph::mark(QStringLiteral(":/zumbrel/SquareOnSquare.svg"), 11, Theme::tertiary, icons);
    copyIcon_->move(2, 2);
    copiedIcon_ = Glyph::mark(QStringLiteral(":/zumbrel/Checkmark.svg"), 11, Theme::ok, icons);
    copiedIcon_->move(2, 2);
    copyButton_ = new PlainButton(icons);
    copyButton_->setFixedSize(icons->size());
    copyButton_->setToolTip(QStringLiteral("Copy the command"));
    copyButton_->setAccessibleName(QStringLiteral("Copy the command"));
    connect(copyButton_, &QAbstractButton::clicked, this, [this] {
        const std::string usage = model_.usage();
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(PlainText::text(usage));
        // Keeps the copied command itself and not a flag, so the checkmark gives way by itself
        // once the model's command is another. Copying changes nothing in the model and brings no
        // signal, hence the direct call of refresh.
        copiedUsage_ = usage;
        refresh();
    });
    usageLine->addWidget(copyButton_, 0, Qt::AlignTop);

    problem_ = plainLabel({}, Theme::font(11), Theme::criticalText);
    problem_->setWordWrap(true);
    nameBlock_ = field(QStringLiteral("Profile name"), {entry, usageRow, problem_});

    calloutHolder_ = new QWidget;
    auto* calloutLayout = new QVBoxLayout(calloutHolder_);
    calloutLayout->setContentsMargins(0, 0, 0, 0);
    if (adding) {
        column->addWidget(toolField_);
        column->addWidget(nameBlock_);
        column->addWidget(calloutHolder_);
    } else {
        toolField_->hide();
        nameBlock_->hide();
        calloutHolder_->hide();
    }

    // The login's status and the note under it.
    status_ = new StatusBox;
    column->addWidget(status_);
    note_ = plainLabel({}, Theme::font(11), Theme::warning);
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(note_);

    browserRow_ = new QWidget;
    auto* browser = tightRow(browserRow_, 4);
    browser->addWidget(plainLabel(QStringLiteral("Browser didn't open?"), Theme::font(11), Theme::secondary));
    const QString fromTerminal =
        QStringLiteral("Log in from ") + QLatin1String(SystemWords().anyTerminal()) + QStringLiteral(" instead");
    terminalButton_ =
        new PlainButton(plainLabel(fromTerminal, Theme::font(11, QFont::DemiBold), Theme::deepViolet));
    terminalButton_->setAccessibleName(fromTerminal);
    terminalButton_->setCursor(Qt::PointingHandCursor);
    connect(terminalButton_, &QAbstractButton::clicked, this, [this] { model_.useTerminal(); });
    browser->addWidget(terminalButton_);
    browser->addStretch(1);
    column->addWidget(browserRow_);

    auto* buttons = new QWidget;
    auto* row = tightRow(buttons, 8);
    row->setContentsMargins(0, 2, 0, 0);
    row->addStretch(1);
    checkAgain_ = new SheetPill(QStringLiteral("Check Again"), false);
    cancel_ = new SheetPill(QStringLiteral("Cancel"), false);
    primary_ = new SheetPill(QStringLiteral("Sign In"), true);
    row->addWidget(checkAgain_);
    row->addWidget(cancel_);
    row->addWidget(primary_);
    connect(checkAgain_, &QAbstractButton::clicked, this, [this] { model_.checkAgain(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { startCancel(); });
    connect(primary_, &QAbstractButton::clicked, this, [this] { model_.primaryAction(); });
    column->addWidget(buttons);

    // One slot does for all of these because refresh reads the whole model each time and needs no
    // hint of what changed. The phase has a slot of its own, as it can also end the sheet.
    for (auto signal : {&ProfileSheetModel::providerChanged, &ProfileSheetModel::nameChanged,
                        &ProfileSheetModel::lastOutputChanged, &ProfileSheetModel::noteChanged,
                        &ProfileSheetModel::isCheckingChanged})
        connect(&model_, signal, this, &AddProfileSheet::refresh);
    connect(&model_, &ProfileSheetModel::phaseChanged, this, &AddProfileSheet::phaseChanged);
    new QuitDeferral([this] { return endForQuit(); }, this);
    // The subtitle, the prefix, the status and the notes are still empty, and the buttons don't
    // yet suit the phase. This first pass fills them in and sets the height before the sheet is
    // shown.
    refresh();
}

AddProfileSheet::~AddProfileSheet() {
    // Gone another way than by finishing (its window closed): the model's work is cancelled.
    disconnect(&model_, nullptr, this, nullptr);
    if (!closed_ && !std::holds_alternative<ProfileSheetModel::Done>(model_.phase())) model_.cancel();
}

QAbstractButton* AddProfileSheet::primaryButton() const { return primary_; }
QAbstractButton* AddProfileSheet::cancelButton() const { return cancel_; }
QAbstractButton* AddProfileSheet::checkAgainButton() const { return checkAgain_; }
// An index out of range throws std::out_of_range. A negative one does too, since the cast turns it
// into a huge number.
QAbstractButton* AddProfileSheet::chip(int index) const { return chips_->chips.at(static_cast<std::size_t>(index)); }
// isHidden tells whether the box itself was hidden, so the answer is right even while the sheet
// isn't on screen; isVisible would then be false for everything.
QString AddProfileSheet::statusTitle() const { return status_->isHidden() ? QString() : status_->title->text(); }
QString AddProfileSheet::statusDetail() const {
    return status_->isHidden() || status_->detail->isHidden() ? QString() : status_->detail->text();
}
// Compares texts, so it turns false when the command changes and true again if the command returns
// to what was copied.
bool AddProfileSheet::copied() const { return copiedUsage_ == model_.usage(); }

void AddProfileSheet::phaseChanged() {
    refresh();
    if (std::holds_alternative<ProfileSheetModel::Done>(model_.phase()) && !closed_) {
        // Set before the callback, so that another phase signal, or the destructor if the callback
        // deletes the sheet, finds it closed already. Nothing may follow the callback here for the
        // same reason.
        closed_ = true;
        if (onClose_) onClose_();
    }
}

// Works from the model's state alone and can be run again at any time. Whatever one phase shows,
// the others must set back here, which is why each visibility is set both ways.
void AddProfileSheet::refresh() {
    using Model = ProfileSheetModel;
    const Model::Phase& phase = model_.phase();
    const bool busy = isBusy(phase);
    const bool registers = model_.registersExistingLogin();
    const std::optional<std::string> problem = model_.problem();
    const QString tool = PlainText::text(provider::displayName(model_.provider()));
    const QLatin1String computer(SystemWords().computer());

    if (!model_.purpose().isAdd()) {
        subtitle_->setText(QStringLiteral("Sign in to the same account again. Nothing is deleted if it doesn't work."));
    } else if (registers) {
        subtitle_->setText(QStringLiteral("Adds ") + tool + QStringLiteral("'s own login on this ") + computer +
                           QStringLiteral(". No sign-in here."));
    } else {
        subtitle_->setText(QStringLiteral("Sign in to another account. Nothing changes in your default login."));
    }

    // A renewed login has its tool and name fixed and their blocks hidden, so none of this applies
    // to it.
    if (model_.purpose().isAdd()) {
        const std::optional<std::string> note = model_.unavailableNote();
        for (std::size_t i = 0; i < chips_->chips.size(); ++i) {
            auto* chip = chips_->chips[i];
            const Provider each = provider::allCases[i];
            const bool available = model_.isAvailable(each);
            chip->show(each == model_.provider(), available);
            chip->setEnabled(available && !busy);
            chip->setToolTip(available || !note ? QString() : PlainText::oneLine(*note));
        }
        unavailable_->setText(note ? PlainText::oneLine(*note) : QString());
        unavailable_->setVisible(note.has_value());

        prefix_->setText(PlainText::text(provider::idPrefix(model_.provider())) + QLatin1Char('-'));
        // setText puts the cursor at the end of the field. Typing a letter in the middle goes to
        // the model and comes back here through its signal; the texts are equal by then, so the
        // cursor stays where it was. Only a name that differs in the model is written.
        if (nameField_->text().toStdString() != model_.name()) nameField_->setText(PlainText::text(model_.name()));
        nameField_->setEnabled(!busy);
        usage_->setText(PlainText::oneLine(model_.usage()));
        copyIcon_->setVisible(!copied());
        copiedIcon_->setVisible(copied());
        // A problem with a name still empty isn't spelled out, yet it does disable the primary
        // button further down.
        const bool showProblem = problem && !model_.name().empty();
        problem_->setText(showProblem ? PlainText::oneLine(*problem) : QString());
        problem_->setVisible(showProblem);

        QLayout* holder = calloutHolder_->layout();
        const QString calloutTitle = QStringLiteral("One ") + tool + QStringLiteral(" account per ") + computer;
        // The accessible name serves as the key for which tool the callout was made. An unrelated
        // refresh finds the same title and leaves the widget alone; a change to another tool that
        // also registers its login finds a different one and replaces it. Deleting the widget
        // takes it out of the layout too, so the holder never has more than one.
        auto* current = holder->count() ? dynamic_cast<Callout*>(holder->itemAt(0)->widget()) : nullptr;
        if (registers && (!current || current->accessibleName() != calloutTitle)) {
            delete current;
            auto* callout = new Callout(Callout::Tone::info, calloutTitle,
                                        tool + QStringLiteral(" keeps a single login on this ") + computer +
                                            QStringLiteral(", so Zumbrel adds that one. If it isn't signed in yet, "
                                                           "use Log in on its card afterwards."));
            callout->setAccessibleName(calloutTitle);
            holder->addWidget(callout);
        } else if (!registers && current) {
            delete current;
        }
        calloutHolder_->setVisible(registers);
    }

    // The status box by phase.
    status_->setVisible(true);
    if (std::holds_alternative<Model::SigningIn>(phase)) {
        // The address from the tool, cleaned of what could pass for something else.
        QString detail = QStringLiteral("Finish in the browser window that just opened.");
        if (const auto shown = link(model_.lastOutput())) {
            // The first newline is the one link put in, at index 28 after its own words. The first
            // part, characters 0 to 28, keeps that line break, and the address from 29 on goes
            // through oneLine, as the tool's output isn't the sheet's own text.
            const auto split = shown->find('\n');
            detail = PlainText::text(shown->substr(0, split + 1)) + PlainText::oneLine(shown->substr(split + 1));
        }
        status_->show(Theme::violet, true, {}, QStringLiteral("Waiting for you to sign in…"), detail);
    } else if (const auto* terminal = std::get_if<Model::Terminal>(&phase)) {
        status_->show(Theme::violet, true, {},
                      QStringLiteral("Waiting for the login in ") + QLatin1String(SystemWords().loginTerminal()) +
                          QStringLiteral("…"),
                      QStringLiteral("Copied. Paste it in a terminal and finish signing in:\n") +
                          PlainText::oneLine(terminal->command));
    } else if (std::holds_alternative<Model::TerminalTimedOut>(phase)) {
        status_->show(Theme::warning, false, QStringLiteral(":/zumbrel/ClockFill.svg"),
                      QStringLiteral("Still not signed in"),
                      QStringLiteral("Finish the login in ") + QLatin1String(SystemWords().loginTerminal()) +
                          QStringLiteral(", then check again."));
    } else if (const auto* signedIn = std::get_if<Model::SignedIn>(&phase)) {
        // Only what is known goes into the line: email, plan and saving… for a renewed login with
        // both, or just saving… when there is no identity.
        QStringList parts;
        if (signedIn->identity && signedIn->identity->email) parts << PlainText::oneLine(*signedIn->identity->email);
        if (signedIn->identity && signedIn->identity->plan) parts << PlainText::oneLine(PlanName::display(*signedIn->identity->plan));
        parts << (model_.purpose().isAdd() ? QStringLiteral("adding to Zumbrel…") : QStringLiteral("saving…"));
        status_->show(Theme::ok, false, QStringLiteral(":/zumbrel/CheckmarkCircleFill.svg"), QStringLiteral("Signed in"),
                      parts.join(QStringLiteral(" · ")));
    } else if (const auto* failed = std::get_if<Model::Failed>(&phase)) {
        status_->show(Theme::critical, false, QStringLiteral(":/zumbrel/ExclamationCircle.svg"),
                      QStringLiteral("Couldn't sign in"), PlainText::oneLine(failed->text));
    } else {
        // The phases left over, Form and Done among them, have nothing to report, and a hidden box
        // takes no height.
        status_->setVisible(false);
    }
    note_->setText(model_.note() ? PlainText::oneLine(*model_.note()) : QString());
    note_->setVisible(model_.note().has_value());
    browserRow_->setVisible(std::holds_alternative<Model::SigningIn>(phase));

    // The buttons by phase.
    const bool ready = std::holds_alternative<Model::Form>(phase) || std::holds_alternative<Model::Failed>(phase);
    const bool done = std::holds_alternative<Model::Done>(phase);
    checkAgain_->setVisible(std::holds_alternative<Model::TerminalTimedOut>(phase));
    // Off while a check runs, so that more clicks can't ask for a second one.
    checkAgain_->setEnabled(!model_.isChecking());
    primary_->setVisible(!done);
    if (ready) {
        primary_->setTitle(registers ? QStringLiteral("Add") : QStringLiteral("Sign In"));
        primary_->setEnabled(!problem);
    } else {
        primary_->setTitle(QStringLiteral("Done"));
        primary_->setEnabled(false);
    }
    // Comes last because nearly everything above can change the height.
    fitHeight();
}

void AddProfileSheet::fitHeight() {
    // As tall as what it shows now at its width, every text whole.
    QLayout* column = layout();
    // Carries out a layout still pending, so that the measuring below sees the new texts and
    // visibilities. The height must be taken at the sheet's width, as wrapped texts grow taller
    // the narrower they are.
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth)
                                                   : column->totalSizeHint().height();
    // A new fixed height can bring another layout request, and event answers that by coming here
    // again. The second time the height is the same and nothing is set, which ends the round.
    if (height != minimumHeight() || height != maximumHeight()) setFixedHeight(height);
}

bool AddProfileSheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A text changed deep inside tells its containers one after another, each on a later turn of
    // the event loop; the sheet's own layout is asked last, and only then measures what is new.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

// The cancel button, reject and closeEvent all come here. Nothing is hidden at this point: if the
// cancel leaves the phase as it was, the sheet stays open.
void AddProfileSheet::startCancel() {
    model_.cancel();
}

QFuture<void> AddProfileSheet::endForQuit() {
    // Hidden in any case: the quit that follows asks the windows still shown to close, and this
    // one would refuse.
    if (closed_) {
        hide();
        return QtFuture::makeReadyFuture();
    }
    // If the cancel leads to Done, phaseChanged may have closed the sheet and called onClose_
    // before this runs, and then hiding is all that is left to do. Otherwise the closing is done
    // here, with closed_ set before the callback as in phaseChanged.
    return onGuiThread(this, model_.cancelAndWait(), [this] {
        hide();
        // A cancel that met a busy lock (another process works on the account) leaves the phase as
        // it was: the sheet goes all the same.
        if (closed_) return;
        closed_ = true;
        if (onClose_) onClose_();
    });
}

// QDialog calls this for Escape. Its own version would hide the dialog at once, so it is left out
// on purpose while the model still has to finish.
void AddProfileSheet::reject() {
    startCancel();
}

void AddProfileSheet::closeEvent(QCloseEvent* event) {
    // The sheet goes when the model is done, not before.
    event->ignore();
    startCancel();
}

void AddProfileSheet::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad arrives with KeypadModifier set, so that one is masked out. Return
    // with Shift, Control or another modifier goes on to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!primary_->isHidden() && primary_->isEnabled()) model_.primaryAction();
        // Accepted even when the button is disabled or hidden, so a plain Return ends here and
        // never gets to QDialog's own handling.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddProfileSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only adding shows the name field; a renewed login has nothing to type.
    if (model_.purpose().isAdd()) nameField_->setFocus();
}

}  // namespace zumbrel
