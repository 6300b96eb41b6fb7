/*
 * Builds the page of notification settings and keeps its controls equal to the stored
 * configuration. A user's change goes from a switch, slider or menu through `write` to the model,
 * and `refresh` then reloads the controls from what is stored, whether or not the store took the
 * change. The same `refresh` runs on each configuration change. Separately, showing the page or
 * activating the application probes the notification service, and the answer decides whether the
 * warning is visible. The controls have to exist before the first `refresh`, which dereferences
 * them.
 */
#include "app/settings/NotificationsPane.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QShowEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/NotificationsModel.hpp"
#include "app/model/SettingsModel.hpp"
#include "app/kit/ZumbrelMark.hpp"

namespace zumbrel {
namespace {

using Notifications = Settings::Notifications;

// Takes a share from 0 to 1: 0.25 reads "25%". Rounding matters because the product can fall just
// short of a whole number: 0.29 * 100 is 28.999999999999996 in doubles, which truncation would
// show as 28.
QString percentTitle(double share) { return wholeTitle(share * 100, Whole::rounded) + QStringLiteral("%"); }
// A stored 6.5 reads "6 hours"; only the title loses the fraction, as the menu keeps the exact
// value beside it.
QString hoursTitle(double hours) { return wholeTitle(hours, Whole::truncated) + QStringLiteral(" hours"); }

}  // namespace

// The refusal lines are made in the initialiser list because `rows()` places them in the layout
// and hands them to the controls' callbacks. `refusals_` is declared before them in the class, so
// it is set when `make()` is called on it.
NotificationsPane::NotificationsPane(SettingsModel& settings, NotificationsModel& notifications, bool scrollable,
                                     QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      notifications_(notifications),
      refusals_(new RefusalLines(this)),
      nearLimitRefused_(refusals_->make()),
      expiringRefused_(refusals_->make()),
      resetRefused_(refusals_->make()) {
    auto* header = new PaneHeader(QStringLiteral("Notifications"),
                                  KeyText("Zumbrel only notifies you about accounts it can do something about."));
    denied_ = new Callout(Callout::Tone::warning, QStringLiteral("Notifications can't be shown"),
                          QStringLiteral("No notification service answers in this desktop session, so Zumbrel can't "
                                         "show notifications. Once one runs, this note goes away by itself."));
    // Hidden until an answer reports that notices can't be shown, so an unanswered probe raises no
    // warning.
    denied_->setVisible(false);

    auto* example = new QWidget;
    auto* exampleColumn = tightColumn(example, 6);
    exampleColumn->addWidget(new SectionLabel(QStringLiteral("Example")));
    exampleColumn->addWidget(new NotificationExample);

    auto* scroll = new PaneScroll(scrollable, {header, rows(), denied_, example});
    tightColumn(this, 0)->addWidget(scroll);

    connect(&settings_, &SettingsModel::configChanged, this, [this] { refresh(); });
    // Every answer counts, also one to a look the server's port took by itself.
    connect(&notifications_, &NotificationsModel::answered, this, [this] {
        allowed_ = notifications_.authorised();
        // An empty optional doesn't equal false, so "not known yet" hides the warning just as true
        // does.
        denied_->setVisible(allowed_ == false);
    });
    // The notification service can start or stop while the user is in another application, so
    // coming back asks again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshPermission();
    });
    // The switches were built with their stored values, but the slider, its text and both menus
    // get theirs here.
    refresh();
}

// Creates the controls first and lays them out last, since the group at the end takes the finished
// pointers. The threshold and expiry lines each sit above their row's refusal line.
QWidget* NotificationsPane::rows() {
    nearLimit_ = toggle(&Notifications::nearLimitEnabled, QStringLiteral("Near limit"), nearLimitRefused_);
    expiring_ = toggle(&Notifications::expiringEnabled, QStringLiteral("Use it or lose it"), expiringRefused_);
    reset_ = toggle(&Notifications::resetEnabled, QStringLiteral("Back in action"), resetRefused_);

    // The callback's value is stored unscaled as a share, which `refresh` multiplies by 100 for
    // the text: 0.8 reads "80% used".
    threshold_ = new StepSlider(50, 99, 100.0, [this](double value) {
        write([value](Notifications& notifications) { notifications.nearLimitThreshold = value; },
              nearLimitRefused_);
    });
    thresholdText_ = sliderValueLabel();
    thresholdLine_ = sliderLine(QStringLiteral("Alert at"), threshold_, thresholdText_);

    // Both menus belong to one row, so they share its refusal line. They stay without entries
    // until `refreshMenu` fills them.
    menu(percentMenu_, &Notifications::expiringMinRemaining, expiringRefused_);
    menu(hoursMenu_, &Notifications::expiringWithinHours, expiringRefused_);
    expiryLine_ = new QWidget;
    auto* expiry = tightRow(expiryLine_, 8);
    expiry->addWidget(lineLabel(QStringLiteral("When at least")), 0, Qt::AlignVCenter);
    expiry->addWidget(percentMenu_.menu, 0, Qt::AlignVCenter);
    expiry->addWidget(lineLabel(QStringLiteral("remains and it resets within")), 0, Qt::AlignVCenter);
    expiry->addWidget(hoursMenu_.menu, 0, Qt::AlignVCenter);
    expiry->addStretch(1);

    return new SettingsGroup({
        new SettingsRow(QStringLiteral("Near limit"),
                        KeyText("When a session you launched gets close to a limit, suggest a better account."),
                        nearLimit_, RefusalLines::above(thresholdLine_, nearLimitRefused_)),
        new SettingsDivider,
        new SettingsRow(QStringLiteral("Use it or lose it"),
                        KeyText("When lots of weekly capacity is about to reset unused. Once per week per account."),
                        expiring_, RefusalLines::above(expiryLine_, expiringRefused_)),
        new SettingsDivider,
        new SettingsRow(QStringLiteral("Back in action"),
                        KeyText("When an account that was nearly out becomes usable again."), reset_,
                        resetRefused_),
    });
}

// One builder serves all three switches: the member pointer selects the flag, both for the initial
// state and for the later write. The callback captures the pointer, not the flag's value, so it
// changes whichever settings object the store passes in.
SettingsSwitch* NotificationsPane::toggle(bool Notifications::*field, const QString& label, QLabel* refused) {
    return new SettingsSwitch(settings_.settings().notifications.*field, label, [this, field, refused](bool on) {
        write([field, on](Notifications& notifications) { notifications.*field = on; }, refused);
    });
}

// The callback holds `target` by reference, so it must outlive the menu's callbacks; both callers
// pass members of this pane. Through the reference a choice is looked up in the current values,
// including those a later `refreshMenu` put there.
void NotificationsPane::menu(ValueMenu& target, double Notifications::*field, QLabel* refused) {
    target.menu = new SettingsMenu(true);
    target.menu->onChoice([this, &target, field, refused](int index) {
        // The menu's index is also the index into `values`, because `refreshMenu` builds both in
        // the same order. The number is copied out before the write, since the following refresh
        // replaces the list.
        const double chosen = target.values.at(static_cast<std::size_t>(index));
        write([field, chosen](Notifications& notifications) { notifications.*field = chosen; }, refused);
    });
}

// Rebuilds the values and the menu's entries together to keep their indexes equal. With options
// 0.25, 0.5 and 0.75 and a current value of 0.6, the menu gets four entries and index 3 is
// selected; with 0.5 it gets three and index 1.
void NotificationsPane::refreshMenu(ValueMenu& target, const std::vector<double>& options, double current,
                                    const std::function<QString(double)>& title) {
    target.values = options;
    // A value set elsewhere still shows, as the last entry.
    if (std::find(options.begin(), options.end(), current) == options.end()) target.values.push_back(current);
    std::vector<SettingsMenu::Entry> entries;
    int selected = -1;
    for (const double value : target.values) {
        if (value == current) selected = static_cast<int>(entries.size());
        entries.push_back({title(value)});
    }
    target.menu->present(entries, selected);
}

void NotificationsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // those don't probe.
    if (!event->spontaneous()) refreshPermission();
}

void NotificationsPane::refresh() {
    const Notifications& notifications = settings_.settings().notifications;
    nearLimit_->setOn(notifications.nearLimitEnabled);
    expiring_->setOn(notifications.expiringEnabled);
    reset_->setOn(notifications.resetEnabled);

    threshold_->showStored(notifications.nearLimitThreshold);
    thresholdText_->setText(wholeTitle(notifications.nearLimitThreshold * 100, Whole::rounded) +
                            QStringLiteral("% used"));
    // The limit stays visible while its switch is off, but its line is disabled.
    setLineEnabled(thresholdLine_, notifications.nearLimitEnabled);

    refreshMenu(percentMenu_, std::vector<double>(percents.begin(), percents.end()), notifications.expiringMinRemaining, percentTitle);
    refreshMenu(hoursMenu_, std::vector<double>(hours.begin(), hours.end()), notifications.expiringWithinHours, hoursTitle);
    setLineEnabled(expiryLine_, notifications.expiringEnabled);
}

// Nothing is read back here: the `answered` handler set up in the constructor takes the result.
void NotificationsPane::refreshPermission() {
    notifications_.probe();
}

// Narrows a settings update to the notifications part, so a caller's change can't touch other
// settings.
void NotificationsPane::write(std::function<void(Notifications&)> change, QLabel* refused) {
    auto written =
        settings_.updateSettings([change = std::move(change)](Settings& settings) { change(settings.notifications); });
    // The callback ignores the error text because `follow` has been given the line to show it on.
    // It refreshes after a refusal too, which returns the control to the stored value.
    onGuiThread(this, refusals_->follow(refused, written), [this](const std::optional<std::string>&) { refresh(); });
}

NotificationExample::NotificationExample(QWidget* parent) : QWidget(parent) {
    auto* row = tightRow(this, 10);
    row->setContentsMargins(Insets::box);
    row->addWidget(new ZumbrelMark(28), 0, Qt::AlignTop);

    auto* texts = new QWidget;
    auto* column = tightColumn(texts, Spacing::titleDetail);
    column->addWidget(plainLabel(QStringLiteral("claude-work is at 92% for this session"), Theme::font(12, QFont::DemiBold),
                            Theme::primary));
    auto* body = plainLabel(QStringLiteral("claude-personal has 70% remaining and resets in 9h."), Theme::font(12),
                       Theme::secondary);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addSpacing(2);
    column->addWidget(plainLabel(QStringLiteral("Continue on another account"), Theme::font(11, QFont::DemiBold),
                            Theme::violet));
    // The stretch gives the texts all the spare width, which pushes "now" to the right edge.
    row->addWidget(texts, 1, Qt::AlignTop);
    row->addWidget(plainLabel(QStringLiteral("now"), Theme::font(11), Theme::tertiary), 0, Qt::AlignTop);
}

// A parent paints before its children, so the rounded box lies behind the mark and labels. The
// colour scheme is read on each paint.
void NotificationExample::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(Theme::fill(environment::colorScheme(this)), 0.6));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace zumbrel
