/*
 * Shows usage sharing in three places: a notice, a group of settings rows and a sheet with the
 * next report. A press goes to the model, and the switch and the sheet are then written from what
 * the model says, so they show its state and not the press. The sheet also listens to the model's
 * config, its snapshots and the command-line link, and rebuild() writes its heading, report and
 * schedule anew each time. Two questions choose the wording: is sharing on, and can this build
 * send at all.
 */
#include "app/reports/UsageViews.hpp"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/WeekdayDate.hpp"
#include "app/model/AppModel.hpp"
#include "app/reports/ReportsKit.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

namespace {

using namespace reportsKit;

// Dot and stem are fractions of the frame's width. At 15 points the dot has a radius of 1.2 and
// its centre 4.2 below the top; the stem is 1.95 wide and runs from 6.3 to 11.7.
Glyph* infoMark() {
    return new Glyph(
        QSize(15, 15),
        [](QPainter& painter, const QRectF& frame, const QColor& colour) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(frame);
            const qreal w = frame.width();
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(frame.center().x(), frame.top() + w * 0.28), w * 0.08, w * 0.08);
            painter.drawRoundedRect(QRectF(frame.center().x() - w * 0.065, frame.top() + w * 0.42, w * 0.13, w * 0.36),
                                    w * 0.06, w * 0.06);
        },
        [](ColorScheme scheme) { return Theme::violet(scheme); });
}

}  // namespace

// The buttons refer to `model`, which must outlive the notice. No button hides the notice: it
// leaves that to whoever placed it.
UsageNotice::UsageNotice(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(infoMark(), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(plainLabel(QStringLiteral("Zumbrel shares anonymous usage"), Theme::font(12, QFont::DemiBold),
                                Theme::primary));
    texts->addWidget(wrapping(QStringLiteral("A weekly count of how it's set up and used: never names, emails, folders "
                                             "or prompts. It helps decide what to fix and improve."),
                              Theme::font(11), secondaryTone));
    column->addLayout(texts);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    ok_ = calloutButton(QStringLiteral("OK"), true);
    turnOff_ = calloutButton(QStringLiteral("Turn Off"), false);
    show_ = textButton(QStringLiteral("Show What's Sent"), 11, Theme::deepViolet);
    buttons->addWidget(ok_);
    buttons->addWidget(turnOff_);
    buttons->addSpacing(4);
    buttons->addWidget(show_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);

    connect(ok_, &QAbstractButton::clicked, this, [&model] { model.acknowledgeUsageNotice(); });
    connect(turnOff_, &QAbstractButton::clicked, this, [&model] { model.setUsageSharing(false); });
    connect(show_, &QAbstractButton::clicked, this, [&model] {
        // The request comes first, so that it is already in place when the settings window opens.
        model.requests().setUsageSheetRequested(true);
        model.requests().openSettingsWindow();
    });
}

void UsageNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = environment::colorScheme(this);
    const QColor violet = Theme::violet(scheme);
    painter.setBrush(Theme::withOpacity(violet, scheme == ColorScheme::dark ? 0.16 : 0.07));
    painter.setPen(QPen(Theme::withOpacity(violet, 0.35), 0.5));
    // The inset is half the 0.5-point pen, which keeps the whole hairline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}

// refused_ is made by refusals_, so the class must declare refusals_ before it: members are
// initialised in the order of their declaration, not of this list.
UsageSettingsGroup::UsageSettingsGroup(AppModel& model, std::function<void()> showSheet, QWidget* parent)
    : QWidget(parent), refusals_(new RefusalLines(this)), refused_(refusals_->make()) {
    // The switch shows the stored value, also after a write that failed, and says why under it.
    switch_ = new SettingsSwitch(model.usage().isOn(), QStringLiteral("Share anonymous usage"), [this, &model](bool on) {
        refusals_->show(refused_, model.setUsageSharing(on));
        switch_->setOn(model.usage().isOn());
    });
    auto* sharing = new SettingsRow(
        QStringLiteral("Share anonymous usage"),
        KeyText("A weekly count of how Zumbrel is set up and used. Never names, emails, folders or prompts."), switch_,
        refused_);
    auto* helps = new QWidget;
    auto* helpsRow = new QHBoxLayout(helps);
    helpsRow->setContentsMargins(Insets::row);
    helpsRow->setSpacing(Spacing::rowItems);
    auto* why = wrapping(QStringLiteral("Helps decide what to fix, improve or remove."), Theme::font(12), Theme::primary);
    helpsRow->addWidget(why, 1);
    show_ = calloutButton(QStringLiteral("Show What's Sent"), false);
    helpsRow->addWidget(show_, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGroup({sharing, new SettingsDivider, helps}));

    // `showSheet` is called without a test and must not be empty.
    connect(show_, &QAbstractButton::clicked, this, [showSheet = std::move(showSheet)] { showSheet(); });
    // Follows changes made elsewhere too, such as Turn Off in the notice, which calls the same
    // setter.
    connect(&model, &AppModel::usageChanged, this, [this, &model] { switch_->setOn(model.usage().isOn()); });
}

// The order of the tests matters: while sharing is off, an earlier sending isn't mentioned. The
// next date is just the last one plus a week, so for a report sent on day 3 it names day 10. It
// isn't compared with the present and may already have passed. `date` does the wording of both
// days.
QString WhatsSentSheet::schedule(bool isOn, const std::optional<Time>& lastSent,
                                 const std::function<std::string(Time)>& date) {
    if (!isOn) return QStringLiteral("Not sent while off");
    if (!lastSent) return QStringLiteral("Not sent yet");
    return QStringLiteral("Last sent ") + QString::fromStdString(date(*lastSent)) + QStringLiteral(" \u00B7 next around ") +
           QString::fromStdString(date(*lastSent + UsageReporter::week));
}

WhatsSentSheet::WhatsSentSheet(AppModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto* head = new QVBoxLayout;
    head->setSpacing(4);
    head->addWidget(plainLabel(QStringLiteral("What Zumbrel sends"), Theme::font(17, QFont::Bold), Theme::primary));
    heading_ = wrapping(QString(), Theme::font(12), secondaryTone);
    head->addWidget(heading_);
    column->addLayout(head);

    auto* ground = new RoundedGround(
        10, [](ColorScheme scheme) { return Theme::withOpacity(Theme::primary(scheme), 0.04); });
    ground->setFixedHeight(300);
    report_ = scrolledText(ground, 10.5, QMargins(14, 12, 14, 12));
    column->addWidget(ground);

    never_ = wrapping(QStringLiteral("Never sent: any id for you or this ") + QLatin1String(SystemWords().computer()) +
                          QStringLiteral(", IP addresses, emails, account or project names, folders and paths, "
                                         "prompts, session ids, tokens, or anything Claude, Codex or Antigravity "
                                         "printed."),
                      Theme::font(11), secondaryTone);
    // Starts hidden; the button below opens and closes it.
    never_->hide();
    column->addWidget(never_);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    schedule_ = plainLabel(QString(), Theme::font(11), secondaryTone);
    line->addWidget(schedule_);
    line->addWidget(plainLabel(QStringLiteral(" \u00B7 "), Theme::font(11), secondaryTone));
    neverButton_ = textButton(QStringLiteral("What's never sent"), 11, Theme::deepViolet);
    // An unchecked cast: it holds only as long as the button's label really is a QLabel. The
    // pointer is kept so that the title can change in place.
    neverText_ = static_cast<QLabel*>(neverButton_->label());
    line->addWidget(neverButton_);
    line->addStretch(1);
    bottom->addLayout(line, 1);
    copy_ = calloutButton(QStringLiteral("Copy"), false);
    done_ = calloutButton(QStringLiteral("Done"), true);
    bottom->addWidget(copy_);
    bottom->addWidget(done_);
    column->addLayout(bottom);

    connect(neverButton_, &QAbstractButton::clicked, this, [this] {
        // isVisibleTo() tells whether the text itself is hidden, whether or not the sheet is on
        // screen. isVisible() would be false in a sheet that isn't showing, and each press there
        // would only show the text again.
        never_->setVisible(!never_->isVisibleTo(this));
        // Read again after the switch, so the title names what the next press will do.
        neverText_->setText(never_->isVisibleTo(this) ? QStringLiteral("Hide what's never sent")
                                                      : QStringLiteral("What's never sent"));
        // The two titles differ in width, so the layout is told to ask for the button's size
        // again.
        neverButton_->updateGeometry();
    });
    // Copies the text on display and not a fresh preview, so the clipboard holds what was just
    // read.
    connect(copy_, &QAbstractButton::clicked, this,
            [this] { model_.launching().copy(report_->text().toStdString(), "Copied the report."); });
    connect(done_, &QAbstractButton::clicked, this, [close = std::move(close)] { close(); });
    // The braced list needs one pointer type, which signals of the same class and signature share.
    // The link model's signals belong to another class and so need a loop of their own.
    for (auto signal : {&AppModel::usageChanged, &AppModel::configChanged, &AppModel::snapshotsChanged})
        connect(&model_, signal, this, &WhatsSentSheet::rebuild);
    for (auto signal : {&CommandLineLinkModel::cliStatusChanged, &CommandLineLinkModel::cliResolvedChanged})
        connect(&model_.commandLine(), signal, this, &WhatsSentSheet::rebuild);
    rebuild();
}

void WhatsSentSheet::rebuild() {
    UsageReporter& usage = model_.usage();
    // A build without a report server never sends: its heading promises no weekly report.
    const QString identify = QStringLiteral(" Nothing in it can identify you or this ") +
                             QLatin1String(SystemWords().computer()) + QLatin1Char('.');
    // Off is tested before the missing server: a build without one, with sharing off, gets the
    // "off" heading. That heading leaves out the line about identifying, which the other two end
    // with.
    if (!usage.isOn())
        heading_->setText(QStringLiteral("Sharing is off, so nothing is sent. This is what would go out if you turned "
                                         "it on."));
    else if (!usage.canSend())
        heading_->setText(QStringLiteral("This build has no report server, so nothing is sent. This is what a weekly "
                                         "report would hold.") + identify);
    else
        heading_->setText(QStringLiteral("This is the next report, exactly as it goes out, once a week.") + identify);
    // The preview is asked for while sharing is off as well, since the heading then presents it as
    // what would go out.
    report_->setText(QString::fromStdString(usage.preview()));
    QString when = schedule(usage.isOn(), usage.lastSent(), [](Time date) { return weekdayDate(date); });
    // A build without a report server never sends, whatever the switch says.
    if (usage.isOn() && !usage.canSend()) when = QStringLiteral("Never sent by this build: it has no report server");
    schedule_->setText(when);
}

void WhatsSentSheet::keyPressEvent(QKeyEvent* event) {
    // "Done" is the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done_->click();
        // Keeps the key from travelling on to the widget around the sheet after Done has been
        // pressed.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zumbrel
