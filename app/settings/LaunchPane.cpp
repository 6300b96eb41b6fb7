/*
 * Builds a settings page that shows the stored configuration and sends each change straight back
 * to the settings model. The section builders create the controls, and refresh() fills them, on
 * construction, on every configuration change and each time the page is shown. A change is handed
 * to the model, its outcome is followed by a refusal line, and then refresh() runs again, so a
 * control falls back to the stored value when the change was refused. The menus report a choice by
 * index, so the entries they show and the values behind them must be kept in the same order.
 */
#include "app/settings/LaunchPane.hpp"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <string>
#include <utility>

#include "app/kit/Avatar.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Launching.hpp"
#include "app/model/SettingsModel.hpp"
#include "app/model/StatusMenuLines.hpp"
#include "core/launch/LauncherKind.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {
namespace {


// A section: its caption, its group, the line of a refused change and the note under it, 6 points
// apart.
QWidget* section(const QString& caption, QWidget* group, QLabel* refused, const KeyText& note) {
    // `refused` may be null, for a section whose refusal line already sits inside one of its rows.
    auto* column = new QWidget;
    auto* stack = tightColumn(column, 6);
    stack->addWidget(new SectionLabel(caption));
    stack->addWidget(group);
    if (refused != nullptr) stack->addWidget(refused);
    stack->addWidget(new PaneNote(note));
    return column;
}

// A tool's row of the fallback group: its avatar and name, then `trailing`.
QWidget* toolRow(Provider provider, QWidget* trailing) {
    auto* row = new QWidget;
    auto* line = tightRow(row, Spacing::rowItems);
    line->setContentsMargins(14, 10, 14, 10);
    line->addWidget(new Avatar(provider, 22), 0, Qt::AlignVCenter);
    // The stretch of 1 lets the name take the spare width, which pushes `trailing` to the right
    // edge and lines it up across the tools.
    line->addWidget(plainLabel(PlainText::text(provider::displayName(provider)), Theme::font(13, QFont::DemiBold), Theme::primary),
                    1, Qt::AlignVCenter);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// The refusal lines are made in the initialiser list because the section builders called in the
// body place them in their layouts. refusals_ has to be declared ahead of the four labels in the
// class, since members are initialised in that order and each label comes from it.
LaunchPane::LaunchPane(SettingsModel& settings, const Launching& launching, bool scrollable, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      launching_(launching),
      refusals_(new RefusalLines(this)),
      terminalRefused_(refusals_->make()),
      fallbackRefused_(refusals_->make(Insets::caption)),
      floorRefused_(refusals_->make()),
      tipRefused_(refusals_->make()) {
    auto* header = new PaneHeader(QStringLiteral("Launch"),
                                  KeyText("Where sessions open, and how `zumbrel claude` and Launch pick an account."));
    auto* scroll = new PaneScroll(scrollable, {header, terminalSection(), fallbackSection(), floorAndTip()});
    auto* layout = tightColumn(this, 0);
    layout->addWidget(scroll);

    connect(&settings_, &SettingsModel::configChanged, this, [this] { refresh(); });
    // Must follow the section builders: refresh() dereferences the controls they create, and it
    // looks up fallbacks_ with at(), which throws for a tool whose row has not been built.
    refresh();
}

QWidget* LaunchPane::terminalSection() {
    terminal_ = new SettingsMenu(true);
    terminal_->onChoice([this](int index) {
        // The index counts dividers too, as terminalChoices() holds an empty optional for each
        // one, and a divider is ignored here. This works only while refreshTerminal() adds exactly
        // one entry per choice, in the same order.
        if (const auto chosen = terminalChoices().at(static_cast<std::size_t>(index)))
            write([preference = *chosen](Settings& settings) { settings.terminal = preference; }, terminalRefused_);
    });
    // Whether herdr is installed is looked up again each time the menu opens.
    terminal_->beforeOpening([this] { refreshTerminal(); });
    auto* group = new SettingsGroup(
        {new SettingsRow(QStringLiteral("Terminal"),
                         KeyText("▶, Launch, Log in and the near-limit notification open here."), terminal_,
                         terminalRefused_)});
    // Passes no refusal line because terminalRefused_ was given to the row above.
    return section(QStringLiteral("Open sessions in"), group, nullptr,
                   KeyText("If it can't open (not running, no permission), the command is copied instead and Zumbrel "
                           "says why."));
}

QWidget* LaunchPane::fallbackSection() {
    // This tool has a text instead of a menu, as there is no choice to make. It stays empty until
    // refresh() fills it.
    antigravity_ = plainLabel(QString(), Theme::font(12), Theme::tertiary);
    // The two menus share the one refusal line placed under the group, so it speaks for whichever
    // of them was changed last.
    auto* group = new SettingsGroup({fallbackRow(Provider::claude), new SettingsDivider, fallbackRow(Provider::codex),
                                     new SettingsDivider, toolRow(Provider::antigravity, antigravity_)});
    return section(QStringLiteral("Outside your projects"), group, fallbackRefused_,
                   KeyText("Registered projects use their own choice, set in Projects."));
}

QWidget* LaunchPane::fallbackRow(Provider provider) {
    auto* menu = new SettingsMenu(false);
    // operator[] creates the tool's entry in the map; the later lookups use at() and rely on it
    // being there. The entry's mappings stay empty until refreshFallback() runs.
    fallbacks_[provider].menu = menu;
    menu->onChoice([this, provider](int index) {
        const auto& mappings = fallbacks_.at(provider).mappings;
        // An index past the end or one that falls on a divider stores nothing.
        if (index >= static_cast<int>(mappings.size()) || !mappings[static_cast<std::size_t>(index)]) return;
        // Copied, not referenced: refreshFallback() assigns the vector anew, which would leave a
        // reference into it dangling.
        const Mapping chosen = *mappings[static_cast<std::size_t>(index)];
        // The result is ignored here because the refusal line already follows it. refresh() runs
        // either way, so after a refusal the menu goes back to the stored choice.
        onGuiThread(this, refusals_->follow(fallbackRefused_, settings_.setFallback(chosen, provider)),
                    [this](const std::optional<std::string>&) { refresh(); });
    });
    return toolRow(provider, menu);
}

QWidget* LaunchPane::floorAndTip() {
    // The value goes into minRemainingFraction as it comes, in the same unit that refresh() hands
    // back through showStored().
    floor_ = new StepSlider(0, 10, 20.0, [this](double value) {
        write([value](Settings& settings) { settings.minRemainingFraction = value; }, floorRefused_);
    });
    floorText_ = sliderValueLabel();
    auto* floorRow = new SettingsRow(QStringLiteral("Save nearly-empty accounts for last"),
                                     KeyText("Auto only picks an account below this when every account is."), nullptr,
                                     RefusalLines::above(sliderLine(QStringLiteral("Less than"), floor_, floorText_),
                                                         floorRefused_));

    tip_ = new SettingsSwitch(settings_.settings().statusLineTip, QStringLiteral("Status line tip"),
                              [this](bool on) {
                                  write([on](Settings& settings) { settings.statusLineTip = on; }, tipRefused_);
                              });
    auto* tipRow = new SettingsRow(QStringLiteral("Status line tip in Claude"),
                                   KeyText("Near a limit, Claude's status line suggests `zumbrel claude --continue` "
                                           "instead of /login. Your own status line still shows."),
                                   tip_, tipRefused_);
    return new SettingsGroup({floorRow, new SettingsDivider, tipRow});
}

void LaunchPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Configuration changes arrive by signal even while the page is hidden, but whether herdr is
    // installed does not, so the terminal names are brought up to date here.
    refresh();
}

void LaunchPane::refresh() {
    refreshTerminal();
    refreshFallback(Provider::claude);
    refreshFallback(Provider::codex);

    const auto antigravity = settings_.choosableProfiles(Provider::antigravity);
    // front() is reached only when the list is not empty. With a profile "work", and "Mac" as the
    // word for the computer, the text reads "work (one account per Mac)".
    antigravity_->setText(
        (antigravity.empty() ? QStringLiteral("Not added") : QString::fromStdString(antigravity.front().id.rawValue)) +
        QStringLiteral(" (one account per ") + QLatin1String(SystemWords().computer()) + QLatin1Char(')'));

    const Settings& settings = settings_.settings();
    floor_->showStored(settings.minRemainingFraction);
    // The stored value is a fraction, so 0.15 is passed on as 15 before it is rounded and given
    // its "% left".
    floorText_->setText(wholeTitle(settings.minRemainingFraction * 100, Whole::rounded) + QStringLiteral("% left"));
    tip_->setOn(settings.statusLineTip);
}

void LaunchPane::refreshTerminal() {
    const bool herdr = launching_.herdrInstalled();
    // A stored choice this system can't open shows as the terminal that stands in for it.
    const TerminalPreference stored = terminal_preference::effective(settings_.settings().terminal);
    std::vector<SettingsMenu::Entry> entries;
    // Stays -1, for no selection, when the stored terminal is not among the choices.
    int selected = -1;
    for (const auto& preference : terminalChoices()) {
        if (!preference) {
            entries.push_back(SettingsMenu::line());
            continue;
        }
        // Taken before the entry is added, so the current size is the index it is about to get:
        // after two terminals and a divider, that is 3.
        if (*preference == stored) selected = static_cast<int>(entries.size());
        if (*preference == TerminalPreference::copy)
            entries.push_back({QStringLiteral("Copy command")});
        else
            entries.push_back({QString::fromStdString(terminalName(*preference, herdr))});
    }
    terminal_->present(entries, selected);
}

void LaunchPane::refreshFallback(Provider provider) {
    const ZumbrelConfig& config = settings_.config();
    // A tool with no stored fallback is treated as automatic, so the first entry is selected for
    // it.
    const Mapping current = config.settings.fallbackFor(provider).value_or(Mapping::makeAuto());
    Fallback& fallback = fallbacks_.at(provider);
    // `entries` and `mappings` are built in step, one mapping per entry and an empty one for the
    // divider, because the menu's callback uses the entry's index to find what to store.
    std::vector<SettingsMenu::Entry> entries{{QStringLiteral("Auto (best account)")}, SettingsMenu::line()};
    fallback.mappings = {Mapping::makeAuto(), std::nullopt};
    for (const Profile& profile : settings_.choosableProfiles(provider)) {
        entries.push_back({QString::fromStdString(profile.id.rawValue)});
        fallback.mappings.emplace_back(Mapping::makeProfile(profile.id));
    }
    // A stored choice of a profile that is gone still shows, as the last entry.
    if (const ProfileID* named = current.profile(); named != nullptr && !config.profile(*named)) {
        entries.push_back({QString::fromStdString(named->rawValue) + QStringLiteral(" (removed)")});
        // Keeps the stored mapping itself behind the entry, so the comparison below selects it,
        // and choosing it again stores the same value.
        fallback.mappings.emplace_back(current);
    }
    int selected = -1;
    // An empty optional never equals a mapping, so the divider cannot be selected. With profiles a
    // and b and b stored, the list is auto, divider, a, b, and `selected` becomes 3.
    for (std::size_t i = 0; i < fallback.mappings.size(); ++i)
        if (fallback.mappings[i] == current) selected = static_cast<int>(i);
    fallback.menu->present(entries, selected);
}

void LaunchPane::write(std::function<void(Settings&)> change, QLabel* refused) {
    // The common path for the terminal, the floor and the tip. `change` is moved into the update,
    // so it must not be used after this call. The refresh is handed to onGuiThread() because it
    // touches widgets.
    onGuiThread(this, refusals_->follow(refused, settings_.updateSettings(std::move(change))),
                [this](const std::optional<std::string>&) { refresh(); });
}

}  // namespace zumbrel
