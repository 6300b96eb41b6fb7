/*
 * Shows the uninstall dialog and turns the uninstall model's phase into one view at a time: the
 * plan, what blocks it, failed sign-outs, a stop, the end or a failure. The constructor ties three
 * model signals to rebuild(), which throws the old view away and builds the next from the model,
 * so state lives in the model and a button just calls into it. Each view also decides what Escape,
 * Return and the window's close button may do, by filling three actions that rebuild() empties
 * first. Closing goes through the owner's callback, never through the dialog itself. When the app
 * is asked to quit, endForQuit() lets a run in progress finish before the sheet goes.
 */
#include "app/settings/UninstallSheet.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "app/kit/Callout.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/PillLabel.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/QuitDeferral.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/TintedBox.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/UninstallModel.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"

namespace zumbrel {
namespace {

// The one width of the sheet in every phase; rebuild() works out the height from it, so a view may
// grow downward but not sideways.
constexpr int sheetWidth = 420;
// Shared by the plan and the blocked view, so the heading stays put when a check moves the sheet
// from one to the other.
const char* const planTitle = "Uninstall Zumbrel?";

QString planDetail() {
    return QStringLiteral("Removes everything Zumbrel added to this ") + QLatin1String(SystemWords().computer()) +
           QStringLiteral(". Your own Claude, Codex and Antigravity setup stays as it is.");
}



// The dark scheme gets the stronger tint, 0.12 against 0.08.
QColor warningBoxColour(ColorScheme scheme) {
    return Theme::withOpacity(Theme::warning(scheme), scheme == ColorScheme::dark ? 0.12 : 0.08);
}

// Word wrap makes the label's height depend on its width. That is why rebuild() has to measure the
// view at the sheet's width instead of taking its size hint first.
ToneLabel* wrapping(const QString& value, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    auto* label = plainLabel(value, font, std::move(tone));
    label->setWordWrap(true);
    return label;
}

// Hands back the label it was given, so the call can be wrapped around the making of a label. Used
// for reasons, reports and notes, which a user may want to copy.
ToneLabel* selectable(ToneLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Puts ", " between the described items and nothing at the ends: two ids a and b give "a, b", one
// gives "a", and an empty list gives an empty text.
template <class Item, class Text>
QString joined(const std::vector<Item>& items, Text&& describe) {
    QStringList parts;
    for (const auto& item : items) parts.append(describe(item));
    return parts.join(QStringLiteral(", "));
}

// Ids go into a heading or a sentence, so they are brought to one line first; longer texts such as
// failure reasons use PlainText::text instead.
QString idText(const ProfileID& id) { return PlainText::oneLine(id.rawValue); }

}  // namespace

// The model is held by reference and must outlive the sheet. The callback is what takes the sheet
// away, and exit_ is kept as a function so that quitting passes through one replaceable place.
UninstallSheet::UninstallSheet(UninstallModel& model, std::function<void()> onClose, std::filesystem::path home,
                               QWidget* parent)
    : QDialog(parent),
      model_(model),
      onClose_(std::move(onClose)),
      home_(std::move(home)),
      exit_([](int status) { QCoreApplication::exit(status); }) {
    setWindowTitle(QStringLiteral("Uninstall Zumbrel"));
    setWindowModality(Qt::WindowModal);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(Insets::sheet);
    layout_->setSpacing(0);
    // Any of the three changes rebuilds the whole view, so no code here updates a single label or
    // button in place. Widgets of a view must therefore not be kept across a model change.
    connect(&model_, &UninstallModel::phaseChanged, this, &UninstallSheet::rebuild);
    connect(&model_, &UninstallModel::planChanged, this, &UninstallSheet::rebuild);
    connect(&model_, &UninstallModel::keepHistoryChanged, this, &UninstallSheet::rebuild);
    // Ties the app's quit to endForQuit(), whose future tells when the sheet is out of the way.
    // The deferral is a child of the sheet and goes with it.
    new QuitDeferral([this] { return endForQuit(); }, this);
    // The signals report changes alone, so the phase the model is in already has to be drawn once
    // here.
    rebuild();
}

UninstallSheet::~UninstallSheet() = default;

// ---- Building blocks ------------------------------------------------------------------------------

QWidget* UninstallSheet::header(const QString& title, const QString& detail) {
    auto* header = new QWidget;
    auto* column = tightColumn(header, 3);
    // A title naming several accounts may need a second line.
    column->addWidget(wrapping(title, Theme::font(16, QFont::Bold), Theme::primary));
    column->addWidget(wrapping(detail, Theme::font(12), Theme::secondary));
    return header;
}

// The accessible name is set to the title because button() finds pills by it. An empty action is
// allowed and leaves the pill without a click handler, as the blocked view does for its disabled
// Uninstall.
PlainButton* UninstallSheet::pill(const QString& title, PillStyle style, bool enabled, std::function<void()> action) {
    // The fill starts empty, so every style must set one in the switch; a new style without a case
    // would leave it empty. The text colour has a default that suits the two coloured fills, and
    // the neutral style replaces it.
    PillLabel::Tone fill;
    PillLabel::Tone textTone = Theme::onFill;
    switch (style) {
        case PillStyle::neutral:
            fill = Theme::fill;
            textTone = Theme::primary;
            break;
        case PillStyle::prominent:
            fill = Theme::violet;
            break;
        case PillStyle::destructive:
            fill = Theme::critical;
            break;
    }
    auto* button = new PlainButton(new PillLabel(title, Theme::font(12, QFont::DemiBold), fill, textTone, 14, 6));
    button->setAccessibleName(title);
    button->setEnabled(enabled);
    if (action) QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// The stretch comes before the buttons and takes the spare width, which pushes them to the right
// edge in the order given.
QWidget* UninstallSheet::actions(const QList<QWidget*>& buttons) {
    auto* row = new QWidget;
    auto* layout = tightRow(row, 8);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addStretch(1);
    for (QWidget* button : buttons) layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

QWidget* UninstallSheet::card(const QList<QWidget*>& rows) {
    auto* box = new TintedBox(Theme::groupedGround, 12);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(Insets::row);
    column->setSpacing(9);
    for (QWidget* row : rows) column->addWidget(row);
    return box;
}

QLabel* UninstallSheet::reportLine(const QString& line) {
    return selectable(wrapping(line, Theme::font(12), Theme::primary));
}

// Gives the lines under one block's title. A session of profile work with pid 412 becomes "work
// (pid 412) in " and its folder, with a remark added when it is a leftover. Logins give one line
// an id, and any other kind of block gives a single fixed sentence. Names and folders are cleaned
// before they are put in, since they end up as text on screen.
std::vector<std::string> UninstallSheet::lines(const UninstallBlock& block, const std::filesystem::path& home) {
    std::vector<std::string> result;
    if (const auto* running = std::get_if<UninstallBlock::SessionsRunning>(&block.value)) {
        for (const RunningSession& session : running->sessions) {
            std::string line = TerminalText::clean(session.record.profileID.rawValue) + " (pid " +
                               std::to_string(session.record.process.pid) + ") in " +
                               HomePath::abbreviate(TerminalText::clean(session.record.folder), home.string());
            if (session.leftover) line += " \u00b7 no terminal: left over from a closed window";
            result.push_back(std::move(line));
        }
    } else if (const auto* logins = std::get_if<UninstallBlock::LoginsRunning>(&block.value)) {
        for (const ProfileID& id : logins->ids) result.push_back(TerminalText::clean(id.rawValue));
    } else {
        result.emplace_back("An account is being added, logged in, removed or launched.");
    }
    return result;
}

// True as soon as one session in any block is a leftover; blocks of other kinds count as having
// none. The blocked view offers End Leftovers on this answer.
bool UninstallSheet::hasLeftovers(const std::vector<UninstallBlock>& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const UninstallBlock& block) {
        const auto* running = std::get_if<UninstallBlock::SessionsRunning>(&block.value);
        return running && std::any_of(running->sessions.begin(), running->sessions.end(),
                                      [](const RunningSession& session) { return session.leftover; });
    });
}

// Builds the line under the final heading. With 3 accounts counted and 1 still signed in it reads
// "2 accounts signed out"; with 1 counted and 2 still signed in the difference of -1 is raised to
// 0.
QString UninstallSheet::doneDetail(const UninstallReport& report, int signedOutCount) {
    // Accounts still signed in were in the plan's count; the count never goes below nothing.
    const int signedOut = std::max(0, signedOutCount - static_cast<int>(report.stillSignedIn.size()));
    QString detail = QStringLiteral("%1 account%2 signed out").arg(signedOut).arg(signedOut == 1 ? "" : "s");
    const auto& done = report.done;
    // Whether the step ran decides if conversations are mentioned, not the number moved: a step
    // that ran and moved none still reports "0 conversations moved home", while a step that didn't
    // run adds nothing.
    if (std::find(done.begin(), done.end(), UninstallReport::Step::conversations) != done.end()) {
        const int moved = report.movedConversations;
        detail += QStringLiteral(" \u00b7 %1 conversation%2 moved home").arg(moved).arg(moved == 1 ? "" : "s");
    }
    return detail;
}

// None when no file was kept, so that the caller can leave the line out. Otherwise the place and
// the verb both follow from whether the home step was done: files "stay" in the history folder, or
// "are" in the Trash with the home.
std::optional<QString> UninstallSheet::keptLine(const UninstallReport& report, const QString& home) {
    const auto kept = report.keptConversations.size();
    if (kept == 0) return std::nullopt;
    // Where the files are now: with the home in the Trash once it went there, so that emptying the
    // Trash is no surprise.
    const bool homeMoved =
        std::find(report.done.begin(), report.done.end(), UninstallReport::Step::home) != report.done.end();
    const QString where = homeMoved ? QStringLiteral("in the Trash with %1, in its history folder").arg(home)
                                    : QStringLiteral("in %1/history").arg(home);
    // One file and several files need different sentences, not just another ending. In both, the
    // place is filled in by a call that takes two texts at once: such a call doesn't search the
    // inserted texts again, so a percent sign in the home's path can't be taken for a place
    // marker.
    if (kept == 1)
        return QStringLiteral("1 conversation file wasn't moved home: one of the same name is already there, so it "
                              "%1 %2.")
            .arg(homeMoved ? QStringLiteral("is") : QStringLiteral("stays"), where);
    return QStringLiteral("%1 conversation files weren't moved home: files of the same names are already there, so "
                          "they %2 %3.")
        .arg(kept)
        .arg(homeMoved ? QStringLiteral("are") : QStringLiteral("stay"), where);
}

// Collects the items a failed sign-out left behind; failures that name none are passed over. Two
// items A and B give: delete "A", "B" in Keychain Access. With no item at all there is no note,
// and the view drops the row.
std::optional<QString> UninstallSheet::keychainNote(const std::vector<SignOutFailure>& failures) {
    QStringList items;
    for (const SignOutFailure& failure : failures)
        if (failure.keychainItem) items.append(QLatin1Char('"') + PlainText::text(*failure.keychainItem) + QLatin1Char('"'));
    if (items.isEmpty()) return std::nullopt;
    return QStringLiteral("If you continue, delete ") + items.join(QStringLiteral(", ")) +
           QStringLiteral(" in Keychain Access afterwards.");
}

// Closes first, then clears and exits on the next turn of the event loop, so the caller's own
// click or key handling has returned by then. The exit function is a parameter because
// endForQuit() uses the same steps but must not end the process itself.
void UninstallSheet::quitAfterUninstall(std::function<void()> close, const std::filesystem::path& home, Exit exit) {
    if (close) close();
    // The timer belongs to the application object, not to the sheet, so a sheet that is gone by
    // the next turn doesn't cancel it.
    QTimer::singleShot(0, QCoreApplication::instance(), [home, exit = std::move(exit)] {
        try {
            LiveSystemCleanup::removePreferencesFile(LiveSystemCleanup::Locations::ofProcess(home));
        } catch (...) {
            // The app goes anyway: what it couldn't clear is harmless without it.
        }
        // Reached after a failed removal too, since the handler above swallows every exception;
        // without that the app would stay open after its uninstall.
        exit(0);
    });
}

// ---- The sheet --------------------------------------------------------------------------------

PlainButton* UninstallSheet::button(const QString& title) const {
    // Searches the current view alone, as the replaced one may still exist until its deferred
    // deletion. The title must be the one shown at the moment: during a run the plan's pill is
    // "Uninstalling…", and asking for "Uninstall" finds nothing.
    if (!view_) return nullptr;
    for (auto* candidate : view_->findChildren<PlainButton*>())
        if (candidate->accessibleName() == title) return candidate;
    return nullptr;
}

QString UninstallSheet::shownHome() const {
    return PlainText::text(model_.deps().shownHome);
}

void UninstallSheet::rebuild() {
    // Emptied before any view is built, so a view allows just the ways out it sets itself. The
    // plan view sets none during a run, and that alone is what makes Escape and the close button
    // do nothing then.
    escape_ = nullptr;
    closeButton_ = nullptr;
    defaultAction_ = nullptr;

    QList<QWidget*> rows;
    // Phases with a view of their own are tested one by one; whatever is left shows the plan, with
    // working telling a run in progress from the time before it. A new phase added to the model
    // would also land on the plan until it gets a branch here.
    const auto& phase = model_.phase();
    if (const auto* blocked = std::get_if<UninstallModel::Blocked>(&phase)) {
        rows = blockedView(blocked->blocks);
    } else if (const auto* failed = std::get_if<UninstallModel::SignOutFailed>(&phase)) {
        rows = signOutFailedView(failed->failures, failed->signedOut);
    } else if (const auto* stopped = std::get_if<UninstallModel::Stopped>(&phase)) {
        rows = stoppedView(stopped->report);
    } else if (const auto* done = std::get_if<UninstallModel::Done>(&phase)) {
        rows = doneView(done->report);
    } else if (const auto* error = std::get_if<UninstallModel::Failed>(&phase)) {
        rows = failedView(error->text);
    } else {
        rows = planView(std::holds_alternative<UninstallModel::Working>(phase));
    }

    // The old view may be the one whose button asked for this: it goes on the next turn.
    if (view_) {
        // Taken out of the layout at once, although it is deleted later: otherwise its height
        // would be counted in the measurement below.
        layout_->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    view_ = new QWidget;
    auto* column = tightColumn(view_, 16);
    for (QWidget* row : rows) column->addWidget(row);
    layout_->addWidget(view_);
    view_->show();

    // A window's own size is its to keep: set it from what the view needs at the sheet's width.
    layout_->activate();
    // Gives the height with all wrapped texts laid out at the sheet's width. Qt answers -1 when
    // nothing in the layout depends on the width, and the size hint's height is used then.
    const int height = heightForWidth(sheetWidth);
    setFixedSize(sheetWidth, height > 0 ? height : sizeHint().height());
}

// Serves both before and during a run. The steps stay listed while it works, but the switch and
// both pills are disabled and the closing line changes.
QList<QWidget*> UninstallSheet::planView(bool working) {
    QList<QWidget*> rows;
    rows.append(header(QString::fromUtf8(planTitle), planDetail()));

    QList<QWidget*> steps;
    // Until the first check has built a plan there is nothing to list, and nothing to run.
    if (!model_.plan()) steps.append(plainLabel(QStringLiteral("Checking…"), Theme::font(12), Theme::tertiary));
    // Raised before use, so the list counts from 1.
    int position = 0;
    for (const std::string& step : model_.steps()) {
        auto* row = new QWidget;
        auto* line = tightRow(row, 10);
        auto* number = plainLabel(QString::number(++position), Theme::font(11, QFont::Bold), Theme::tertiary);
        // A fixed number column makes all step texts start at the same left edge.
        number->setFixedWidth(14);
        line->addWidget(number, 0, Qt::AlignTop);
        line->addWidget(wrapping(PlainText::text(step), Theme::font(12), Theme::primary), 1, Qt::AlignTop);
        steps.append(row);
    }
    rows.append(card(steps));

    auto* keep = new QWidget;
    auto* keepRow = tightRow(keep, Spacing::rowItems);
    auto* texts = new QWidget;
    auto* textColumn = tightColumn(texts, Spacing::titleDetail);
    textColumn->addWidget(plainLabel(QStringLiteral("Keep my conversations"), Theme::font(13, QFont::DemiBold),
                                     Theme::primary));
    textColumn->addWidget(
        wrapping(QStringLiteral("So plain claude --resume and codex resume find them. Nothing at home is overwritten."),
                 Theme::font(11), Theme::secondary));
    keepRow->addWidget(texts, 1);
    // The switch starts from the model's value and passes a turn straight to the model. The sheet
    // follows through keepHistoryChanged, which replaces this switch along with the rest of the
    // view.
    keepRow->addWidget(new SettingsSwitch(model_.keepHistory(), QStringLiteral("Keep my conversations"),
                                          [model = &model_](bool on) { model->setKeepHistory(on); }),
                       0, Qt::AlignVCenter);
    // Locked during a run, so the choice can't change under the steps being carried out.
    setLineEnabled(keep, !working, 0.4);
    rows.append(keep);

    if (working) {
        rows.append(plainLabel(QStringLiteral("Signing accounts out, then cleaning up…"), Theme::font(11, QFont::DemiBold),
                               Theme::deepViolet));
    } else {
        rows.append(wrapping(QStringLiteral("Never touched: your ~/.claude and ~/.codex settings and skills, your plain "
                                            "claude, codex and agy logins, your shell profile."),
                             Theme::font(11), Theme::tertiary));
    }

    const auto cancel = [this] { onClose_(); };
    // Uninstall runs only the plan listed for the switch as shown: not before the first plan, and
    // not while the plan for a turned switch is still being built.
    rows.append(actions({pill(QStringLiteral("Cancel"), PillStyle::neutral, !working, cancel),
                         pill(working ? QStringLiteral("Uninstalling…") : QStringLiteral("Uninstall"),
                              PillStyle::destructive, !working && model_.planIsCurrent(),
                              [this] { startRun(false); })}));
    // Left out during a run: the actions stay empty as rebuild() made them, and the sheet can't be
    // left until the phase changes.
    if (!working) leaveBy(cancel);
    return rows;
}

// Keeps the plan's heading and puts the reasons in place of the steps. Uninstall stays visible but
// disabled and without an action, so the way on is Check Again, which has the model look at the
// blocks anew.
QList<QWidget*> UninstallSheet::blockedView(const std::vector<UninstallBlock>& blocks) {
    QList<QWidget*> rows;
    rows.append(header(QString::fromUtf8(planTitle), planDetail()));

    auto* box = new TintedBox(warningBoxColour, 10,
                              [](ColorScheme scheme) { return Theme::withOpacity(Theme::warning(scheme), 0.4); }, 0.5);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(Insets::box);
    boxRow->setSpacing(10);
    boxRow->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/ExclamationCircle.svg"), 19, Theme::warning), 0,
                      Qt::AlignTop);
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, 3);
    for (const UninstallBlock& block : blocks) {
        const char* title = std::holds_alternative<UninstallBlock::SessionsRunning>(block.value)
                                ? "Quit these sessions first"
                            : std::holds_alternative<UninstallBlock::LoginsRunning>(block.value)
                                ? "Finish or cancel these logins first"
                                : "Let the other change finish first";
        column->addWidget(plainLabel(QString::fromUtf8(title), Theme::font(12, QFont::DemiBold), Theme::primary));
        // The full home path is passed here for shortening folders, not the shownHome text that
        // the other views print.
        for (const std::string& line : lines(block, home_))
            column->addWidget(wrapping(PlainText::text(line), Theme::font(11), Theme::primary));
    }
    column->addWidget(wrapping(
        QStringLiteral("Signing an account out under a running session would break it. Nothing has changed."),
        Theme::font(11), Theme::secondary));
    // Offered when there is at least one session without a terminal; sessions that still have one
    // are left for the user to quit.
    if (hasLeftovers(blocks)) {
        column->addSpacing(4);
        auto* end = calloutButton(QStringLiteral("End Leftovers"), false);
        end->setToolTip(QStringLiteral("End the sessions with no terminal (nobody can type into them), then check again"));
        connect(end, &QAbstractButton::clicked, this, &UninstallSheet::endLeftovers);
        column->addWidget(end, 0, Qt::AlignLeft);
    }
    boxRow->addWidget(texts, 1);
    rows.append(box);

    const auto cancel = [this] { onClose_(); };
    rows.append(actions({pill(QStringLiteral("Cancel"), PillStyle::neutral, true, cancel),
                         pill(QStringLiteral("Check Again"), PillStyle::neutral, true,
                              [model = &model_] { model->checkAgain(); }),
                         pill(QStringLiteral("Uninstall"), PillStyle::destructive, false, nullptr)}));
    leaveBy(cancel);
    return rows;
}

// When a and b were signed out and c failed, the heading is "Couldn't sign out c" and the detail
// opens with "Signed out a, b. ". With nobody signed out that opening is dropped.
QList<QWidget*> UninstallSheet::signOutFailedView(const std::vector<SignOutFailure>& failures,
                                                  const std::vector<ProfileID>& signedOut) {
    QList<QWidget*> rows;
    QString detail;
    if (!signedOut.empty()) detail = QStringLiteral("Signed out ") + joined(signedOut, idText) + QStringLiteral(". ");
    detail += QStringLiteral("Nothing else was changed. Fix it and try again, or continue without it.");
    rows.append(header(QStringLiteral("Couldn't sign out ") +
                           joined(failures, [](const SignOutFailure& failure) { return idText(failure.id); }),
                       detail));

    QList<QWidget*> reasons;
    for (const SignOutFailure& failure : failures)
        reasons.append(selectable(wrapping(PlainText::text(failure.reason), Theme::monospaced(11), Theme::primary)));
    rows.append(card(reasons));

    if (const auto note = keychainNote(failures))
        rows.append(selectable(wrapping(*note, Theme::font(11), Theme::secondary)));

    const auto cancel = [this] { onClose_(); };
    // Try Again and Continue Anyway start the same run and differ in the flag alone: false asks
    // for the sign-outs to hold again, true lets the model go on without the failed ones.
    rows.append(actions({pill(QStringLiteral("Cancel"), PillStyle::neutral, true, cancel),
                         pill(QStringLiteral("Try Again"), PillStyle::neutral, true, [this] { startRun(false); }),
                         pill(QStringLiteral("Continue Anyway"), PillStyle::destructive, true,
                              [this] { startRun(true); })}));
    leaveBy(cancel);
    return rows;
}

// Here the retry is the pill in the destructive colour, and it passes false like the first run, so
// an earlier "continue anyway" is not carried over.
QList<QWidget*> UninstallSheet::stoppedView(const UninstallReport& report) {
    QList<QWidget*> rows;
    rows.append(header(QStringLiteral("Uninstall stopped to keep your conversations"),
                       QStringLiteral("Zumbrel and %1 are still here. Accounts already signed out stay signed out.")
                           .arg(shownHome())));
    QList<QWidget*> lines;
    for (const std::string& line : report.leftForYou(model_.deps().shownHome))
        lines.append(reportLine(PlainText::text(line)));
    rows.append(card(lines));
    const auto close = [this] { onClose_(); };
    rows.append(actions({pill(QStringLiteral("Close"), PillStyle::neutral, true, close),
                         pill(QStringLiteral("Try Again"), PillStyle::destructive, true, [this] { startRun(false); })}));
    leaveBy(close);
    return rows;
}

// The one view that gives Return an action, and the one finished view that sets no way to leave:
// Escape and the close button do nothing, and the sheet ends by quitting the app.
QList<QWidget*> UninstallSheet::doneView(const UninstallReport& report) {
    QList<QWidget*> rows;
    auto* top = new QWidget;
    auto* topRow = tightRow(top, 10);
    topRow->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/CheckmarkCircleFill.svg"), 26, Theme::ok), 0,
                      Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, Spacing::titleDetail);
    column->addWidget(plainLabel(report.failed.empty() ? QStringLiteral("Zumbrel is uninstalled")
                                                       : QStringLiteral("Zumbrel is mostly uninstalled"),
                                 Theme::font(16, QFont::Bold), Theme::primary));
    column->addWidget(wrapping(doneDetail(report, model_.signedOutCount()), Theme::font(12), Theme::secondary));
    topRow->addWidget(texts, 1);
    rows.append(top);

    QList<QWidget*> lines{plainLabel(QStringLiteral("Left for you"), Theme::font(11, QFont::DemiBold), Theme::secondary)};
    // Kept conversations come before the report's own lines, and the line is left out when no file
    // was kept.
    if (const auto kept = keptLine(report, shownHome())) lines.append(reportLine(*kept));
    for (const std::string& line : report.leftForYou(model_.deps().shownHome))
        lines.append(reportLine(PlainText::text(line)));
    rows.append(card(lines));

    // The app is named along with the home when its own step was done, and the verb follows: "and
    // Zumbrel.app are" or just "is".
    const bool appMoved =
        std::find(report.done.begin(), report.done.end(), UninstallReport::Step::app) != report.done.end();
    rows.append(wrapping(shownHome() + (appMoved ? QStringLiteral(" and Zumbrel.app are") : QStringLiteral(" is")) +
                             QStringLiteral(" in the Trash until you empty it."),
                         Theme::font(11), Theme::tertiary));

    const auto quitNow = [this] { quit(); };
    rows.append(actions({pill(QStringLiteral("Quit Zumbrel"), PillStyle::prominent, true, quitNow)}));
    // Return runs the very action of the Quit pill. Nothing is left to confirm at this point,
    // unlike in the views before a run.
    defaultAction_ = quitNow;
    return rows;
}

QList<QWidget*> UninstallSheet::failedView(const std::string& failure) {
    QList<QWidget*> rows;
    rows.append(header(QStringLiteral("Couldn't uninstall"), QStringLiteral("Nothing more was changed. Run it again to finish.")));
    rows.append(selectable(wrapping(PlainText::text(failure), Theme::monospaced(11), Theme::secondary)));
    const auto close = [this] { onClose_(); };
    rows.append(actions({pill(QStringLiteral("Close"), PillStyle::neutral, true, close)}));
    // Set directly instead of through leaveBy(), so the window's close button leaves this view but
    // Escape does not.
    closeButton_ = close;
    return rows;
}

// ---- Actions ------------------------------------------------------------------------------------

void UninstallSheet::startRun(bool continueAnyway) { model_.uninstall(continueAnyway); }

// Does nothing when the model was given no such function. Otherwise the new check waits for the
// ending to be over, as an earlier one could still find the same sessions. The model, not the
// sheet, is the receiver, so the check doesn't depend on the sheet still being there.
void UninstallSheet::endLeftovers() {
    if (!model_.deps().endLeftovers) return;
    onGuiThread(&model_, model_.deps().endLeftovers(), [model = &model_] { model->checkAgain(); });
}

void UninstallSheet::quit() { quitAfterUninstall(onClose_, home_, exit_); }

// Returns a future that finishes once the sheet no longer stands in the way of the quit. The
// promise is shared because it can't be copied, while the closing function that holds it is copied
// into the signal handler below.
QFuture<void> UninstallSheet::endForQuit() {
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    const auto close = [this, ended] {
        // Hidden first: the quit that follows asks the windows still shown to close, and this one
        // would refuse.
        hide();
        // The exit function handed over here merely finishes the promise. The future is therefore
        // still open when close returns in this phase and finishes a turn later, after the
        // preferences file has been dealt with.
        if (std::holds_alternative<UninstallModel::Done>(model_.phase())) {
            // The quit that follows ends the app; the preferences go first, as with Quit Zumbrel.
            quitAfterUninstall(onClose_, home_, [ended](int) { ended->finish(); });
        } else {
            if (onClose_) onClose_();
            ended->finish();
        }
    };
    // Without a run there is nothing to wait for, and the sheet closes before this call returns.
    if (!std::holds_alternative<UninstallModel::Working>(model_.phase())) {
        close();
        return ended->future();
    }
    // A run is not cut short: it ends (its steps one after another), then the sheet goes.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(&model_, &UninstallModel::phaseChanged, this, [this, close, waiting] {
        // A change that still leaves the model working is ignored. The connection is cut before
        // closing so that a later phase can't close a second time; its handle is shared because
        // this handler must hold it before connect() has returned it. The constructor's rebuild()
        // was connected earlier and so has already run.
        if (std::holds_alternative<UninstallModel::Working>(model_.phase())) return;
        disconnect(*waiting);
        close();
    });
    return ended->future();
}

void UninstallSheet::leaveBy(const std::function<void()>& leave) {
    // Return stays with nothing to press: a view that asks before it destroys is never confirmed
    // by a key, and backing out has Escape.
    escape_ = leave;
    // Escape and the close button get the same action here; defaultAction_ stays as rebuild() left
    // it, empty.
    closeButton_ = leave;
}

// An empty action means the current view can't be left this way, and the request is dropped
// without a sign.
void UninstallSheet::dismiss(Dismissal how) {
    const auto& action = how == Dismissal::escape ? escape_ : closeButton_;
    if (action) action();
}

// Escape is handled here because QDialog would reject and hide the sheet by itself, past the
// owner's callback. Return and Enter are used up even without an action, or QDialog could press a
// default button.
void UninstallSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            dismiss(Dismissal::escape);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Repeats of a held key don't count, so a Return still held down when the final view
            // appears can't quit the app.
            if (defaultAction_ && !event->isAutoRepeat()) defaultAction_();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void UninstallSheet::closeEvent(QCloseEvent* event) {
    // The sheet goes when its owner drops it, never by itself.
    event->ignore();
    // The request becomes a question to the current view: its action asks the owner to drop the
    // sheet, and during a run nothing happens. Code that must get past this refusal hides the
    // sheet first, as endForQuit() does.
    dismiss(Dismissal::closeButton);
}

}  // namespace zumbrel
