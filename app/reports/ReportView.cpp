/*
 * Builds the report form once, in the constructor, and from then on only changes what is visible,
 * enabled and written. Edits go straight to the model's setters; the model's changed signal and
 * its copy note both lead back to refresh(), which derives the form's state from the model and its
 * phase. Return presses the same buttons as the mouse, so their enabled states guard both ways in.
 * The sheet of diagnostics follows the model by itself, and the window around the form only sizes,
 * shows and hides it.
 */
#include "app/reports/ReportView.hpp"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/OnScreen.hpp"
#include "app/kit/PaletteTone.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/ScreenshotStandIn.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Spinning.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/ReportModel.hpp"
#include "app/reports/ReportsKit.hpp"

namespace zumbrel {

namespace {

using Kind = ReportModel::Phase::Kind;
using namespace reportsKit;

QColor criticalTone(ColorScheme scheme) { return Theme::criticalText(scheme); }

QColor editorBorder(ColorScheme scheme) { return Theme::withOpacity(Theme::primary(scheme), 0.14); }

// The tick's corners and stroke are fractions of the frame. In a 14-point frame the stroke is 14 ×
// 0.13 = 1.82 points wide and the low corner lies at 6.16 across and 9.52 down.
Glyph* checkmark() {
    return new Glyph(
        QSize(14, 14),
        [](QPainter& painter, const QRectF& frame, const QColor& colour) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(frame);
            QPainterPath tick;
            tick.moveTo(frame.left() + frame.width() * 0.28, frame.top() + frame.height() * 0.52);
            tick.lineTo(frame.left() + frame.width() * 0.44, frame.top() + frame.height() * 0.68);
            tick.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.34);
            painter.setPen(QPen(Qt::white, frame.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // drawPath fills an open path as if it were closed, so the brush goes off and only the
            // stroke is drawn.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        },
        [](ColorScheme scheme) { return Theme::ok(scheme); });
}

Glyph* spinner() {
    auto* glyph = new Glyph(
        QSize(12, 12),
        [](QPainter& painter, const QRectF& frame, const QColor& colour) {
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This one starts at the top (90) and runs clockwise through 270 degrees, which leaves
            // the upper left quarter open. The 1-point inset keeps the 1.6-point pen, 0.8 to each
            // side of the line, inside the frame.
            painter.drawArc(frame.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
        },
        secondaryTone);
    // Spinning is switched on once and not off again here; refresh() hides the widget around the
    // mark instead.
    spinWhile(glyph, true);
    return glyph;
}

// The column's own spacing is 0, so a section brings its gap with it. The gap is a separate layout
// item and stays when `view` is hidden. The attached error and the problem line, which come and
// go, therefore carry theirs as a top margin inside the widget, where it goes away with them.
void setSpacing(QVBoxLayout* column, QWidget* view, int above) {
    column->addSpacing(above);
    column->addWidget(view);
}

}  // namespace

// `model` must outlive the form, which keeps a reference to it. Widgets made here without a parent
// get one from the layout they are added to, so the form owns them all and the raw member pointers
// stay good for its whole life. The closing refresh() puts the first state on screen.
ReportView::ReportView(ReportModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 34, 24, 20);
    column->setSpacing(0);

    // Heading.
    auto* heading = new QWidget;
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(4);
    headingColumn->addWidget(plainLabel(QStringLiteral("Report a Problem"), Theme::font(17, QFont::Bold), Theme::primary));
    headingColumn->addWidget(wrapping(
        QStringLiteral("Tell us what went wrong or what you need. It goes to the Zumbrel team, with only what you "
                       "choose below."),
        Theme::font(12), secondaryTone));
    column->addWidget(heading);

    // The attached error.
    // Shown only with an error, 14 points below the heading.
    attached_ = new QWidget;
    auto* attachedHolder = new QVBoxLayout(attached_);
    attachedHolder->setContentsMargins(0, 14, 0, 0);
    auto* attachedGround = new RoundedGround(8, Theme::fill);
    attachedHolder->addWidget(attachedGround);
    auto* attachedRow = new QHBoxLayout(attachedGround);
    attachedRow->setContentsMargins(Insets::smallBox);
    attachedRow->setSpacing(8);
    auto* attachedTitle = plainLabel(QStringLiteral("Attached"), Theme::font(11, QFont::DemiBold), secondaryTone);
    attachedRow->addWidget(attachedTitle, 0, Qt::AlignTop);
    attachedText_ = plainLabel(QString(), Theme::monospaced(11), Theme::primary);
    attachedText_->setWordWrap(true);
    attachedText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The height is capped at two lines of the font. With the top alignment, a longer error shows
    // its beginning.
    attachedText_->setMaximumHeight(QFontMetrics(Theme::monospaced(11)).lineSpacing() * 2);
    attachedText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    attachedRow->addWidget(attachedText_, 1);
    column->addWidget(attached_);

    // What happened.
    auto* described = new QWidget;
    auto* describedColumn = new QVBoxLayout(described);
    describedColumn->setContentsMargins(0, 0, 0, 0);
    describedColumn->setSpacing(6);
    describedColumn->addWidget(plainLabel(QStringLiteral("What happened?"), Theme::font(12, QFont::DemiBold), Theme::primary));
    auto* editorGround = new RoundedGround(8, Theme::raisedGround, editorBorder);
    editorGround->setFixedHeight(112);
    auto* editorLayout = new QVBoxLayout(editorGround);
    editorLayout->setContentsMargins(6, 6, 6, 6);
    description_ = new QPlainTextEdit;
    description_->setFont(Theme::font(13));
    description_->setFrameShape(QFrame::NoFrame);
    // The frame, the viewport and the editor would each paint over the rounded ground and its
    // border, so all of them are switched off and the ground shows through.
    description_->viewport()->setAutoFillBackground(false);
    description_->setAutoFillBackground(false);
    description_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    description_->setAccessibleName(QStringLiteral("What happened?"));
    // Tab moves on to the next field instead of typing a tab character.
    description_->setTabChangesFocus(true);
    // The fields are filled before their signals are connected further down, so the first values
    // don't go back to the model as if they had been typed.
    description_->setPlainText(model_.description());
    editorLayout->addWidget(description_);
    // The same height, fill and border as the editor's ground, with a plain label in place of the
    // editor. refresh() keeps the label's text in step with the description.
    auto* standInGround = new RoundedGround(8, Theme::raisedGround, editorBorder);
    standInGround->setFixedHeight(112);
    auto* standInLayout = new QVBoxLayout(standInGround);
    standInLayout->setContentsMargins(11, 9, 11, 9);
    descriptionStandIn_ = plainLabel(model_.description(), Theme::font(13), Theme::primary);
    descriptionStandIn_->setWordWrap(true);
    descriptionStandIn_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    standInLayout->addWidget(descriptionStandIn_);
    describedColumn->addWidget(screenshotStandIn(editorGround, standInGround));
    setSpacing(column, described, 16);

    // E-mail.
    auto* mail = new QWidget;
    auto* mailColumn = new QVBoxLayout(mail);
    mailColumn->setContentsMargins(0, 0, 0, 0);
    mailColumn->setSpacing(6);
    auto* mailHead = new QHBoxLayout;
    mailHead->setSpacing(6);
    mailHead->addWidget(plainLabel(QStringLiteral("Email"), Theme::font(12, QFont::DemiBold), Theme::primary), 0,
                        Qt::AlignBaseline);
    mailHead->addWidget(plainLabel(QStringLiteral("Optional, only to reply to this report"), Theme::font(11),
                                   Theme::tertiary),
                        0, Qt::AlignBaseline);
    mailHead->addStretch(1);
    mailColumn->addLayout(mailHead);
    email_ = new QLineEdit(model_.email());
    email_->setPlaceholderText(QString::fromUtf8(samplePlaceholder));
    email_->setFont(Theme::font(13));
    auto* emailStandIn = new TextFieldStandIn(model_.email(), QString::fromUtf8(samplePlaceholder));
    mailColumn->addWidget(screenshotStandIn(email_, emailStandIn));
    invalidEmail_ = plainLabel(QStringLiteral("That doesn't look like an email address."), Theme::font(11), criticalTone);
    mailColumn->addWidget(invalidEmail_);
    setSpacing(column, mail, 14);

    // Diagnostics.
    auto* diagnosed = new QWidget;
    auto* diagnosedColumn = new QVBoxLayout(diagnosed);
    diagnosedColumn->setContentsMargins(0, 0, 0, 0);
    diagnosedColumn->setSpacing(4);
    auto* diagnosedRow = new QHBoxLayout;
    diagnosedRow->setSpacing(8);
    include_ = new QCheckBox(QStringLiteral("Include diagnostics"));
    include_->setFont(Theme::font(13));
    // The style draws the tick in the text colour: the accent's.
    followTone(include_, QPalette::Text, Theme::violet);
    include_->setChecked(model_.includeDiagnostics());
    diagnosedRow->addWidget(include_, 0, Qt::AlignVCenter);
    showIncluded_ = textButton(QStringLiteral("Show What's Included"), 12, Theme::violet);
    diagnosedRow->addWidget(showIncluded_, 0, Qt::AlignVCenter);
    diagnosedRow->addStretch(1);
    diagnosedColumn->addLayout(diagnosedRow);
    auto* includes = wrapping(
        QStringLiteral("Versions, settings, each account's last check (by its Zumbrel name) and recent problems. "
                       "Never tokens, account emails or your conversations."),
        Theme::font(11), secondaryTone);
    includes->setContentsMargins(22, 0, 0, 0);
    diagnosedColumn->addWidget(includes);
    setSpacing(column, diagnosed, 16);

    // Why it can't go.
    // Shown only with a problem, 12 points below the diagnostics.
    problem_ = wrapping(QString(), Theme::font(11), criticalTone);
    problem_->setContentsMargins(0, 12, 0, 0);
    column->addWidget(problem_);

    // The footer: editing and sending share a row; sent and failed have their own.
    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);

    editingRow_ = new QWidget;
    auto* editingLayout = new QHBoxLayout(editingRow_);
    editingLayout->setContentsMargins(0, 0, 0, 0);
    editingLayout->setSpacing(8);
    sendingMark_ = new QWidget;
    auto* sendingLayout = new QHBoxLayout(sendingMark_);
    sendingLayout->setContentsMargins(0, 0, 0, 0);
    sendingLayout->setSpacing(6);
    sendingLayout->addWidget(spinner(), 0, Qt::AlignVCenter);
    status_ = plainLabel(QStringLiteral("Sending\u2026"), Theme::font(12), secondaryTone);
    sendingLayout->addWidget(status_, 0, Qt::AlignVCenter);
    editingLayout->addWidget(sendingMark_, 0, Qt::AlignVCenter);
    editingLayout->addStretch(1);
    cancel_ = calloutButton(QStringLiteral("Cancel"), false);
    send_ = calloutButton(QStringLiteral("Send"), true);
    editingLayout->addWidget(cancel_, 0, Qt::AlignVCenter);
    editingLayout->addWidget(send_, 0, Qt::AlignVCenter);
    footerColumn->addWidget(editingRow_);

    sentRow_ = new QWidget;
    auto* sentLayout = new QHBoxLayout(sentRow_);
    sentLayout->setContentsMargins(0, 0, 0, 0);
    sentLayout->setSpacing(8);
    sentLayout->addWidget(checkmark(), 0, Qt::AlignVCenter);
    sentLayout->addWidget(plainLabel(QStringLiteral("Sent. Thanks!"), Theme::font(12, QFont::DemiBold), Theme::primary));
    sentLayout->addWidget(plainLabel(QStringLiteral("The window closes in a moment."), Theme::font(12), secondaryTone));
    sentLayout->addStretch(1);
    footerColumn->addWidget(sentRow_);

    failedColumn_ = new QWidget;
    auto* failedLayout = new QVBoxLayout(failedColumn_);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    failedLayout->setSpacing(10);
    failure_ = wrapping(QString(), Theme::font(12), criticalTone);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failedLayout->addWidget(failure_);
    auto* failedButtons = new QHBoxLayout;
    failedButtons->setSpacing(8);
    // The copy says it is done, with the mark and tone of the panel's toasts, for as long as the
    // model's note lasts.
    copied_ = new QWidget;
    auto* copiedRow = new QHBoxLayout(copied_);
    copiedRow->setContentsMargins(0, 0, 0, 0);
    copiedRow->setSpacing(6);
    copiedRow->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/CheckmarkCircleFill.svg"), 12, Theme::deepViolet), 0,
                         Qt::AlignVCenter);
    copiedText_ = plainLabel(QString(), Theme::font(12), Theme::deepViolet);
    copiedRow->addWidget(copiedText_, 0, Qt::AlignVCenter);
    failedButtons->addWidget(copied_, 0, Qt::AlignVCenter);
    failedButtons->addStretch(1);
    copy_ = calloutButton(QStringLiteral("Copy Report"), false);
    retry_ = calloutButton(QStringLiteral("Try Again"), true);
    failedButtons->addWidget(copy_);
    failedButtons->addWidget(retry_);
    failedLayout->addLayout(failedButtons);
    footerColumn->addWidget(failedColumn_);
    setSpacing(column, footer, 20);

    // Typing reaches the model at once, and the model's changed signal can bring refresh() back
    // while textChanged is still being delivered. The comparisons in refresh() are what keep that
    // from resetting the field.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setDescription(description_->toPlainText());
    });
    connect(email_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setEmail(text); });
    // Return in the address field sends (a second press while sending does nothing).
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        // A made-up key press takes the same path as a real one, so the choice of default button
        // is in keyPressEvent alone. The event lives on the stack and must not be kept after the
        // call.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        keyPressEvent(&enter);
    });
    connect(include_, &QCheckBox::toggled, this, [this](bool on) { model_.setIncludeDiagnostics(on); });
    connect(showIncluded_, &QAbstractButton::clicked, this, &ReportView::showIncluded);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        // onClose may be unset, so it is tested before it is called, here and in keyPressEvent.
        if (model_.onClose) model_.onClose();
    });
    connect(send_, &QAbstractButton::clicked, this, [this] { model_.send(); });
    // Send and Try Again make the same call; they differ only in the phase they are shown and
    // enabled in.
    connect(retry_, &QAbstractButton::clicked, this, [this] { model_.send(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { model_.copyReport(); });
    connect(&model_, &ReportModel::changed, this, &ReportView::refresh);
    // The note has a signal of its own. Without this connection the line beside Copy Report would
    // appear and go only when the model happened to report some other change.
    connect(&model_.copyNote(), &Toast::textChanged, this, &ReportView::refresh);
    refresh();
}

// Can run at any time and as often as needed: it reads everything from the model and remembers
// nothing from the run before.
void ReportView::refresh() {
    const auto& phase = model_.phase();
    // After a failed send the fields open again, so the report can be changed before Try Again.
    // While it is being sent, and once it is sent, they are locked.
    const bool editable = phase.kind == Kind::editing || phase.kind == Kind::failed;

    attached_->setVisible(model_.attachedError().has_value());
    attachedText_->setText(QString::fromStdString(model_.attachedError().value_or("")));
    // setPlainText puts the cursor at the start and drops the undo history, so it must not run in
    // answer to the user's own keystroke. After typing "ab" the model already holds "ab", the two
    // are equal and nothing is written. The same test ends the loop from here through textChanged
    // and the setter back to here. The address and the check box are guarded in the same way.
    if (description_->toPlainText() != model_.description()) description_->setPlainText(model_.description());
    descriptionStandIn_->setText(model_.description());
    if (email_->text() != model_.email()) email_->setText(model_.email());
    if (include_->isChecked() != model_.includeDiagnostics()) include_->setChecked(model_.includeDiagnostics());
    description_->setReadOnly(!editable);
    description_->setEnabled(editable);
    email_->setEnabled(editable);
    include_->setEnabled(editable);

    invalidEmail_->setVisible(!model_.emailIsValid());
    const auto problem = model_.problem();
    // Visibility and text both come from the one optional read above, so the line can't be shown
    // with a text left over from an earlier problem.
    problem_->setVisible(problem.has_value());
    problem_->setText(QString::fromStdString(problem.value_or("")));

    // Of the footer's three parts one shows in each of the phases tested here: editing and sending
    // share this row, sent and failed have their own. While sending, the row stays in view with
    // Cancel and Send both off.
    editingRow_->setVisible(phase.kind == Kind::editing || phase.kind == Kind::sending);
    sendingMark_->setVisible(phase.kind == Kind::sending);
    cancel_->setEnabled(phase.kind == Kind::editing);
    // The phase alone isn't enough: while editing, Send stays visible but disabled until the
    // model's canSend() agrees. Return goes by this enabled state too.
    send_->setEnabled(phase.kind == Kind::editing && model_.canSend());
    sentRow_->setVisible(phase.kind == Kind::sent);
    failedColumn_->setVisible(phase.kind == Kind::failed);
    // Written in each phase but seen only in the failed one. A message of "No connection." gives
    // "Couldn't send: No connection. Nothing you typed was lost.", so the message has to bring its
    // own full stop.
    failure_->setText(QStringLiteral("Couldn't send: ") + QString::fromStdString(phase.message) +
                      QStringLiteral(" Nothing you typed was lost."));
    retry_->setEnabled(phase.kind == Kind::failed && model_.canSend());
    const auto& copied = model_.copyNote().text();
    copiedText_->setText(QString::fromStdString(copied.value_or("")));
    copied_->setVisible(copied.has_value());
}

// Preparing waits for the first showing, so a form that is built but not shown asks nothing of the
// model. Later showings, such as after the window was closed and brought back, don't prepare
// again.
void ReportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!prepared_) {
        // Set before the call, so that a show event arriving while prepare() runs can't start it a
        // second time.
        prepared_ = true;
        model_.prepare();
    }
}

void ReportView::keyPressEvent(QKeyEvent* event) {
    // Return in the description is a line break (the editor takes it); elsewhere it presses the
    // default button. Escape cancels while Cancel is there to press, and closes the window once a
    // send has ended; while one runs it does nothing, as Cancel is off then.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const Kind kind = model_.phase().kind;
        // While sending and once sent there is no default button. A disabled target is left alone
        // too: in the failed phase with canSend() false, Return does nothing.
        PlainButton* target = kind == Kind::failed ? retry_ : kind == Kind::editing ? send_ : nullptr;
        if (target && target->isEnabled()) target->click();
        // Accepted even when no button was pressed, so the key doesn't travel on to the parent
        // widget.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        const Kind kind = model_.phase().kind;
        if (kind == Kind::editing) {
            if (cancel_->isEnabled()) cancel_->click();
        } else if ((kind == Kind::failed || kind == Kind::sent) && model_.onClose) {
            // The Cancel button is disabled in these phases, and clicking a disabled button does
            // nothing, so the close is asked for directly.
            model_.onClose();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// One sheet at a time: while one exists, a further call returns at once. The sheet deletes itself
// when it closes and the QPointer then turns null, which lets the next call build a new one.
void ReportView::showIncluded() {
    if (included_) return;
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback ends up in the Done button's connection, inside the sheet it closes. It holds
    // the sheet through a QPointer, so it does nothing if the sheet is already gone.
    layout->addWidget(new IncludedSheet(model_, [sheet = QPointer<QDialog>(sheet)] {
        if (sheet) sheet->accept();
    }));
    included_ = sheet;
    // open() returns at once, unlike exec(), which would run an event loop of its own here. The
    // sheet blocks input to its window while the model goes on reporting changes to both.
    sheet->open();
}

// `model` must outlive the sheet, as the connection below refers to it. `done` is called without a
// test and must not be empty.
IncludedSheet::IncludedSheet(ReportModel& model, std::function<void()> done, QWidget* parent) : QWidget(parent) {
    setFixedSize(560, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Insets::sheet);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("What's included"), Theme::font(15, QFont::Bold), Theme::primary));
    column->addWidget(wrapping(QStringLiteral("Exactly what Send adds to your description. Account emails, tokens and "
                                              "your conversations are never in it."),
                               Theme::font(12), secondaryTone));
    auto* ground = new RoundedGround(10, Theme::fill);
    text_ = scrolledText(ground, 11, QMargins(12, 12, 12, 12));
    // The stretch gives the text the height that the headings and the button row leave of the
    // fixed 480.
    column->addWidget(ground, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    done_ = calloutButton(QStringLiteral("Done"), true);
    row->addWidget(done_);
    column->addLayout(row);
    connect(done_, &QAbstractButton::clicked, this, [done = std::move(done)] { done(); });
    // Run once by hand, because the diagnostics may already be there and no further change need
    // come, then again at each change. A model without diagnostics gives the waiting text, which
    // the real one replaces. The sheet is the connection's context, so the connection ends with
    // it.
    const auto show = [this, &model] {
        text_->setText(model.diagnostics() ? QString::fromStdString(*model.diagnostics()) : QStringLiteral("Gathering\u2026"));
    };
    show();
    connect(&model, &ReportModel::changed, this, show);
}

// Escape isn't handled here: it passes up to the dialog around the sheet, which closes on it.
void IncludedSheet::keyPressEvent(QKeyEvent* event) {
    // "Done" is the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

ReportWindow::ReportWindow(ReportModel& model, QWidget* parent) : QWidget(parent, Qt::Window) {
    // CustomizeWindowHint turns off the default title bar controls, so only the ones named here
    // remain: the title and the close button, without minimise or maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Report a Problem"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the form's size hint: when refresh() shows or hides a part, the window
    // grows or shrinks with it, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Made without a parent; adding it to the layout makes the window its owner.
    form_ = new ReportView(model);
    layout->addWidget(form_);
}

// Qt counts a minimised or covered window as visible, so this is true for those as well.
bool ReportWindow::isOnScreen() const {
    return QWidget::isVisible();
}

// The window doesn't set WA_DeleteOnClose here, so closing only hides it. The form keeps its
// contents and bringForward() can show it again.
void ReportWindow::dismiss() {
    QWidget::close();
}

void ReportWindow::bringForward(bool centre) {
    // show() alone would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    else show();
    if (centre) {
        // The size has to be settled before centring, since the middle is worked out from it.
        // Without `centre` the window stays where it was.
        adjustSize();
        centreOnScreen(this);
    }
    // Two separate steps: raise() puts the window above the others, activateWindow() asks for the
    // keyboard.
    raise();
    activateWindow();
}

}  // namespace zumbrel
