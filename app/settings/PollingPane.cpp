/*
 * Shows the polling settings and the state of the last check, and turns menu choices and the
 * button into calls on the model. `sync` copies the model into the widgets and runs on each of
 * four model signals and after each write. Since refilling a menu doesn't report a choice, `sync`
 * can run at any time without starting another write. The static helpers build and refill the
 * minute menus, whose entries carry their minutes as item data.
 */
#include "app/settings/PollingPane.hpp"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MarkedRow.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/TimeText.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/DerivedValues.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/PollScheduler.hpp"

namespace zumbrel {
namespace {

// The menu's entries: the choices and the stored value, each once, ascending.
std::vector<int> entriesOf(std::span<const int> minutes, int selected) {
    // A stored 7 among the intervals gives 1, 2, 5, 7, 10, 15, 30, 60; a stored 5 leaves the seven
    // choices as they are. Sorting has to come first, because `unique` drops only neighbouring
    // duplicates.
    std::vector<int> entries(minutes.begin(), minutes.end());
    entries.push_back(selected);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

}  // namespace

QString PollingPane::label(int minutes) {
    // 120 gives "2 hours", while 90 isn't a whole number of hours and stays "90 minutes". The
    // lower bound keeps 0, which also divides by 60, as "0 minutes".
    if (minutes >= 60 && minutes % 60 == 0) {
        const int hours = minutes / 60;
        return QStringLiteral("%1 hour%2").arg(hours).arg(hours == 1 ? QString() : QStringLiteral("s"));
    }
    return QStringLiteral("%1 minute%2").arg(minutes).arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

QString PollingPane::accountsLine(const ZumbrelConfig& config) {
    const auto count = std::count_if(config.profiles.begin(), config.profiles.end(),
                                     [](const Profile& profile) { return profile.state == ProfileState::active; });
    return QStringLiteral("%1 account%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

SettingsMenu* PollingPane::minutesMenu(std::span<const int> minutes, int selected, std::function<void(int)> set) {
    auto* menu = new SettingsMenu(false);
    showMinutes(*menu, minutes, selected);
    // Only the user's choice writes: refilling the menu from the model never does.
    menu->onChoice([menu, set = std::move(set)](int index) {
        // The minutes come from the entry itself, not from the array, because an extra stored
        // value shifts the positions. An index without an entry yields an invalid variant and
        // writes nothing.
        const QVariant chosen = menu->itemData(index);
        if (chosen.isValid()) set(chosen.toInt());
    });
    return menu;
}

void PollingPane::showMinutes(SettingsMenu& menu, std::span<const int> minutes, int selected) {
    const std::vector<int> entries = entriesOf(minutes, selected);
    // The search can't miss, since `entriesOf` put `selected` in the list: 7 among the intervals
    // is found at index 3.
    const auto at = static_cast<int>(std::find(entries.begin(), entries.end(), selected) - entries.begin());
    std::vector<SettingsMenu::Entry> titles;
    for (const int entry : entries) titles.push_back({label(entry)});
    // The entries must be in the menu before the loop below can attach data to them.
    menu.present(titles, at);
    // Each entry carries its minutes, for the choice to write.
    const QSignalBlocker quiet(&menu);
    for (std::size_t i = 0; i < entries.size(); ++i) menu.setItemData(static_cast<int>(i), entries[i]);
}

PollingPane::PollingPane(AppModel& model, bool scrollable, QWidget* parent)
    : QWidget(parent),
      model_(model),
      refusals_(new RefusalLines(this)),
      intervalRefused_(refusals_->make()),
      staleRefused_(refusals_->make()) {
    const Settings& settings = model_.config().settings;
    // The callback names its own refusal line, so a refused interval isn't reported under the
    // other menu.
    interval_ = minutesMenu(intervals, settings.pollIntervalMinutes, [this](int minutes) {
        write([minutes](Settings& s) { s.pollIntervalMinutes = minutes; }, intervalRefused_);
    });
    interval_->setAccessibleName(QStringLiteral("Check every"));
    stale_ = minutesMenu(staleAfter, settings.staleAfterMinutes, [this](int minutes) {
        write([minutes](Settings& s) { s.staleAfterMinutes = minutes; }, staleRefused_);
    });
    stale_->setAccessibleName(QStringLiteral("Mark as stale after"));

    auto* choices = new SettingsGroup({
        new SettingsRow(QStringLiteral("Check every"), KeyText("Usage limits move slowly; every few minutes is plenty."),
                        interval_, intervalRefused_),
        new SettingsDivider,
        new SettingsRow(QStringLiteral("Mark as stale after"),
                        KeyText("Numbers older than this show as stale, and auto checks again before it picks."),
                        stale_, staleRefused_),
    });

    // The colour is chosen when the dot is drawn, from `measured_` at that moment, so a change of
    // state needs just a repaint.
    dot_ = Glyph::dot(7, [this](ColorScheme scheme) { return measured_ ? Theme::ok(scheme) : Theme::tertiary(scheme); });
    check_ = new QPushButton(QStringLiteral("Check Now"));
    // The scheduler's gate: a check while the poll loop's refresh runs joins it.
    connect(check_, &QPushButton::clicked, this, [this] { model_.scheduler().run(PollService::Policy::force()); });
    // Both texts start empty; `sync` fills them through the labels taken from the row.
    auto* status = new MarkedRow(dot_, QString(), QString(), check_);
    lastChecked_ = status->titleLabel();
    accounts_ = status->detailLabel();

    auto* body = new PaneScroll(scrollable, {new PaneHeader(QStringLiteral("Polling"),
                                                            KeyText("How often Zumbrel checks each account. Checks use "
                                                                    "the tools' own usage commands and no tokens.")),
                                             choices, new SettingsGroup({status})});
    tightColumn(this, 0)->addWidget(body);

    // `nowChanged` keeps the "Last checked" text ageing while no new measurement arrives.
    for (const auto changed : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::refreshingChanged,
                               &AppModel::nowChanged})
        connect(&model_, changed, this, &PollingPane::sync);
    // Comes last because `sync` uses the menus, the dot, the labels and the button.
    sync();
}

// The result's error goes unused here because `follow` shows it on `refused`. Syncing after a
// refusal as well puts the menu back on the stored minutes.
void PollingPane::write(std::function<void(Settings&)> change, QLabel* refused) {
    onGuiThread(this, refusals_->follow(refused, model_.updateSettings(std::move(change))),
                [this](const std::optional<std::string>&) { sync(); });
}

void PollingPane::sync() {
    const Settings& settings = model_.config().settings;
    showMinutes(*interval_, intervals, settings.pollIntervalMinutes);
    showMinutes(*stale_, staleAfter, settings.staleAfterMinutes);

    const std::optional<Time> latest = derived::latestFetch(model_.snapshots());
    // Repaints the dot only when a measurement appears or disappears, not on each tick of the
    // clock.
    if (measured_ != latest.has_value()) {
        measured_ = latest.has_value();
        dot_->update();
    }
    lastChecked_->setText(latest ? QStringLiteral("Last checked ") +
                                       QString::fromStdString(TimeText::ago(*latest, model_.now()))
                                 : QStringLiteral("Not checked yet"));
    accounts_->setText(accountsLine(model_.config()));

    // Any refresh in progress disables the button, not just one it started; the
    // `refreshingChanged` signal brings it back once the set is empty.
    const bool busy = !model_.refreshing().empty();
    check_->setText(busy ? QStringLiteral("Checking\u2026") : QStringLiteral("Check Now"));
    check_->setEnabled(!busy);
}

}  // namespace zumbrel
