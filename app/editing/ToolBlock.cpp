/*
 * Shows one tool's choice as the editor has it and hands the user's changes back to the editor.
 * The constructor builds the widgets once; after that, refresh sets their texts, visibility and
 * selection from the editor, whichever signal called it. Only the account rows are rebuilt, when
 * the accounts change, and this has to happen before refresh, which pairs check boxes and accounts
 * by index. The launch menu has a similar pairing: launchItems_ holds one mapping for each entry,
 * and both are filled together in refreshMenu.
 */
#include "app/editing/ToolBlock.hpp"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/ScreenshotStandIn.hpp"
#include "app/kit/SegmentedControl.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

using Kind = ProjectEditorModel::Choice::Kind;

// The labels must stand in the order of Kind's values: position turns a kind into a segment index,
// and the control's onChoose casts the index straight back. The three enabled flags in refresh
// follow this order too.
const QStringList ruleLabels = {QStringLiteral("All"), QStringLiteral("Only these"), QStringLiteral("Off")};
constexpr int ruleWidth = 236;

int position(Kind kind) { return static_cast<int>(kind); }

// A check box showing an id; the app's palette gives its mark the accent.
QCheckBox* idCheckBox(const QString& text) {
    // Qt takes a single & in a check box's text as the mark of a shortcut key and hides it.
    // Doubled, it is drawn as one: "r&d" is passed on as "r&&d" and shows as "r&d".
    auto* box = new QCheckBox(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    box->setFont(Theme::font(13));
    return box;
}

}  // namespace

ToolBlock::ToolBlock(ProjectEditorModel& editor, Provider tool, QWidget* parent)
    : QWidget(parent), editor_(editor), tool_(tool) {
    auto* stack = tightColumn(this, 10);
    stack->setContentsMargins(Insets::row);
    stack->addWidget(header());

    auto* details = new QWidget;
    auto* column = tightColumn(details, 6);
    // Lines the details up with the tool's name: 20 for the avatar and 10 for the gap after it in
    // the header.
    column->setContentsMargins(30, 0, 0, 0);
    accountList_ = new QWidget;
    tightColumn(accountList_, 6);
    column->addWidget(accountList_);
    offLine_ = plainLabel(QString(), Theme::font(12), Theme::secondary);
    offLine_->setWordWrap(true);
    column->addWidget(offLine_);
    column->addWidget(footerRow());
    pinNote_ = plainLabel(QString(), Theme::font(11), Theme::warning);
    pinNote_->setWordWrap(true);
    column->addWidget(pinNote_);
    stack->addWidget(details);

    buildAccounts();
    connect(&editor_, &ProjectEditorModel::choicesChanged, this, [this] { refresh(); });
    connect(&editor_, &ProjectEditorModel::pinsChanged, this, [this] { refresh(); });
    // The stored rule matters as well as the edited one, because the line shown for Off is worded
    // from it.
    connect(&editor_, &ProjectEditorModel::originalChanged, this, [this] { refresh(); });
    connect(&editor_, &ProjectEditorModel::accountsChanged, this, [this] {
        buildAccounts();
        refresh();
    });
    // Has to come after header, footerRow and buildAccounts, since refresh uses the widgets they
    // make without checking for null.
    refresh();
}

bool ToolBlock::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The tick's colour is written into the boxes' palettes, so a new colour scheme reaches them
    // only through another refresh.
    if (environment::schemeMayHaveChanged(event)) refresh();
    return handled;
}

// Refers into the editor's own map, so don't keep the reference across a change of accounts. A
// tool with no entry there gets one shared empty list.
const std::vector<ProjectEditorModel::Account>& ToolBlock::accounts() const {
    static const std::vector<ProjectEditorModel::Account> none;
    const auto found = editor_.accounts().find(tool_);
    return found == editor_.accounts().end() ? none : found->second;
}

// Asks isHidden and not isVisible, so the answer is right even while the page itself isn't on
// screen.
bool ToolBlock::avatarDimmed() const { return !dimmedAvatar_->isHidden(); }

// Both looks of the mark and of the name go into the row. refresh hides one of each pair, and a
// hidden widget takes no room in the layout.
QWidget* ToolBlock::header() {
    auto* row = new QWidget;
    auto* line = tightRow(row, 10);
    avatar_ = new Avatar(tool_, 20);
    dimmedAvatar_ = new Avatar(tool_, 20, true);
    line->addWidget(avatar_, 0, Qt::AlignVCenter);
    line->addWidget(dimmedAvatar_, 0, Qt::AlignVCenter);
    const QString tool = QString::fromUtf8(provider::displayName(tool_).data());
    name_ = plainLabel(tool, Theme::font(13, QFont::DemiBold), Theme::primary);
    greyName_ = plainLabel(tool, Theme::font(13, QFont::DemiBold), Theme::tertiary);
    line->addWidget(name_, 0, Qt::AlignVCenter);
    line->addWidget(greyName_, 0, Qt::AlignVCenter);
    line->addStretch(1);

    rule_ = new SegmentedControl(ruleLabels);
    rule_->setFixedWidth(ruleWidth);
    rule_->setAccessibleName(QStringLiteral("Accounts allowed"));
    rule_->onChoose([this](int index) { editor_.setKind(static_cast<Kind>(index), tool_); });
    standInHolder_ = new QWidget;
    standInHolder_->setFixedSize(ruleWidth, 24);
    tightRow(standInHolder_, 0);
    line->addWidget(screenshotStandIn(rule_, standInHolder_), 0, Qt::AlignVCenter);
    return row;
}

// Boxes are added in the order of accounts(), so that the same index means the same account in
// both. They start unchecked, and the refresh that follows each call sets them.
void ToolBlock::buildAccounts() {
    clearLater(*accountList_->layout());
    boxes_.clear();
    for (const ProjectEditorModel::Account& account : accounts()) {
        auto* row = new QWidget;
        auto* line = tightRow(row, 8);
        QCheckBox* box = idCheckBox(PlainText::oneLine(account.id.rawValue));
        // A click flips the box itself; the editor decides, and the box shows its answer.
        connect(box, &QCheckBox::clicked, this, [this, id = account.id] {
            // The id is captured as a copy, because account refers into a list the editor may
            // replace while the box lives.
            editor_.toggle(id, tool_);
            refresh();
        });
        boxes_.push_back(box);
        line->addWidget(box, 0, Qt::AlignVCenter);
        line->addStretch(1);
        line->addWidget(plainLabel(PlainText::oneLine(account.detail), Theme::font(12),
                                   Theme::secondary),
                        0, Qt::AlignVCenter);
        accountList_->layout()->addWidget(row);
    }
}

QWidget* ToolBlock::footerRow() {
    footer_ = new QWidget;
    auto* line = tightRow(footer_, 8);
    footerText_ = plainLabel(QString(), Theme::font(12), Theme::secondary);
    footerText_->setWordWrap(true);
    line->addWidget(footerText_, 1, Qt::AlignVCenter);
    line->addWidget(plainLabel(QStringLiteral("Launch with"), Theme::font(12), Theme::primary), 0, Qt::AlignVCenter);
    launch_ = new SettingsMenu(true);
    launch_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Every pick is stored, also that of the entry shown: "Auto" over a pin the rule leaves out
    // drops that pin for good.
    connect(launch_, &QComboBox::activated, this, [this](int index) {
        // The divider has a place in launchItems_ too, holding auto, so without this check picking
        // it would store Auto.
        if (index < 0 || index >= static_cast<int>(launchItems_.size()) || launch_->entries()[index].divider) return;
        editor_.setPin(tool_, launchItems_[static_cast<std::size_t>(index)]);
    });
    line->addWidget(launch_, 0, Qt::AlignVCenter);
    return footer_;
}

void ToolBlock::refresh() {
    const ProjectEditorModel::Choice current = choice();
    const bool off = current.kind == Kind::off;
    const QString tool = QString::fromUtf8(provider::displayName(tool_).data());

    avatar_->setVisible(!off);
    dimmedAvatar_->setVisible(off);
    name_->setVisible(!off);
    greyName_->setVisible(off);

    rule_->setSelected(position(current.kind));
    rule_->setSegmentEnabled(position(Kind::only), !accounts().empty());
    if (standInShows_ != position(current.kind)) {
        standInShows_ = position(current.kind);
        clearLater(*standInHolder_->layout());
        standIn_ = new SegmentedStandIn(ruleLabels, standInShows_);
        standIn_->setFixedWidth(ruleWidth);
        standInHolder_->layout()->addWidget(standIn_);
    }
    standIn_->setEnabledSegments({true, !accounts().empty(), true});

    accountList_->setVisible(current.kind == Kind::only);
    // The style draws the tick in the text colour: the accent's.
    const QColor tick = Theme::violet(environment::colorScheme(this));
    for (int index = 0; index < boxes_.size(); ++index) {
        const QSignalBlocker quiet(boxes_[index]);
        // Set only when the colour differs, since each new palette sends the box a change event
        // and refresh runs often.
        if (boxes_[index]->palette().color(QPalette::Text) != tick) {
            QPalette palette = boxes_[index]->palette();
            palette.setColor(QPalette::Text, tick);
            boxes_[index]->setPalette(palette);
        }
        // Done even while the list is hidden, so the ticks are right as soon as "Only these" shows
        // it.
        boxes_[index]->setChecked(current.profiles.contains(accounts()[static_cast<std::size_t>(index)].id));
    }

    // Read from the stored rule, not from the edit. If the user switches from "All" to "Off", the
    // general line shows; if the stored rule went off because no accounts were left, that reason
    // shows, also after picking another rule and coming back to "Off".
    const auto stored = editor_.original().ruleFor(tool_);
    offLine_->setVisible(off);
    offLine_->setText(stored.kind() == Rule::Kind::off && stored.offReason() == Rule::OffReason::noAccountsLeft
                          ? QStringLiteral("No allowed accounts left.")
                          : QStringLiteral("Not offered in this project, and launches here are refused."));
    footer_->setVisible(!off);
    footerText_->setText(current.kind == Kind::only
                             ? QStringLiteral("New %1 accounts stay out until you check them.").arg(tool)
                             : QStringLiteral("Every %1 account, including new ones.").arg(tool));
    refreshMenu();

    const auto note = editor_.pinNote(tool_);
    pinNote_->setVisible(note.has_value());
    pinNote_->setText(note ? PlainText::oneLine(*note) : QString());
}

// Entry 0 is Auto, entry 1 the divider, and accounts start at 2. With options a and b and b
// pinned, the index is 3; with c pinned instead, c is appended as entry 4 and selected.
void ToolBlock::refreshMenu() {
    const Mapping shown = editor_.effectivePin(tool_);
    std::vector<SettingsMenu::Entry> entries{{QStringLiteral("Auto")}, SettingsMenu::line()};
    launchItems_ = {Mapping::makeAuto(), Mapping::makeAuto()};
    for (const ProfileID& id : editor_.pinOptions(tool_)) {
        entries.push_back({PlainText::oneLine(id.rawValue)});
        launchItems_.push_back(Mapping::makeProfile(id));
    }
    // A stored pin the menu doesn't offer (its account hidden or logged out since) still shows.
    if (std::find(launchItems_.begin() + 2, launchItems_.end(), shown) == launchItems_.end() && !shown.isAuto()) {
        entries.push_back({PlainText::oneLine(shown.profile()->rawValue)});
        launchItems_.push_back(shown);
    }
    // A pin that isn't auto was either among the options or has just been appended, so the search
    // finds it. The start at 2 is valid even with no options, as Auto and the divider are there.
    const auto at = shown.isAuto() ? launchItems_.begin() : std::find(launchItems_.begin() + 2, launchItems_.end(), shown);
    // Selecting an entry here stores nothing: QComboBox sends activated for the user's picks, not
    // for an index set by code.
    launch_->present(entries, static_cast<int>(at - launchItems_.begin()));
}

}  // namespace zumbrel
