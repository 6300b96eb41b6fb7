/*
 * Shows the state of the zumbrel command's link and passes the user's actions on to the link
 * model. State flows one way: a button calls the model, the model's change signals run follow(),
 * and follow() sets the row, the notice and the PATH callout from what the model then says. The
 * outcome of an action takes a separate path, through showResult() to the line at the bottom.
 * Requests for the page wait until it is first shown and are handled by takeRequest() from then
 * on.
 */
#include "app/settings/CommandLinePane.hpp"

#include <QtGui/QPainter>
#include <QtGui/QShowEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <system_error>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MarkdownKey.hpp"
#include "app/kit/MessageBoxes.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/CommandLineLinkModel.hpp"
#include "app/model/Launching.hpp"
#include "app/model/WindowRequests.hpp"
#include "core/platform/RealUser.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;

// The example command on a rounded text-coloured ground with a faint edge.
class ExampleBox final : public QWidget {
public:
    // The stretch gives the label's cell the full width, while the left alignment keeps the label
    // at its own size at the start of the box.
    explicit ExampleBox(const QString& text) {
        auto* label = plainLabel(text, Theme::monospaced(11), Theme::primary);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(Insets::smallBox);
        layout->addWidget(label, 1, Qt::AlignLeft);
    }

protected:
    // The colour scheme is looked up at each paint, so a repaint after a switch between light and
    // dark picks up the right colours.
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is drawn centred on its path, so the box is pulled in by half the 0.5 pen width.
        // On a widget 100 wide the path runs from 0.25 to 99.75 and the edge covers 0 to 0.5,
        // fully inside.
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(QPen(Theme::withOpacity(Theme::primary(scheme), 0.1), 0.5));
        painter.setBrush(Theme::exampleGround(scheme));
        painter.drawRoundedRect(box, 8, 8);
    }
};

}  // namespace

// The model, the launcher and the requests are kept as references and must outlive the page. All
// widgets are made here up front, except the notice callout and its button, which follow() makes
// when needed.
CommandLinePane::CommandLinePane(CommandLineLinkModel& link, Launching& launching, WindowRequests& requests,
                                 bool scrollable, QWidget* parent)
    : QWidget(parent), link_(link), launching_(launching), requests_(requests) {
    // The link row: what the link is, and its one button or badge.
    auto* linkRow = new QWidget;
    auto* row = new QHBoxLayout(linkRow);
    row->setContentsMargins(Insets::row);
    row->setSpacing(Spacing::rowItems);
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, 3);
    column->addWidget(plainLabel(QStringLiteral("zumbrel command"), Theme::font(13, QFont::DemiBold), Theme::primary));
    secondLine_ = plainLabel({}, Theme::font(11), Theme::secondary);
    secondLine_->setWordWrap(true);
    column->addWidget(secondLine_);
    row->addWidget(texts, 1);

    // The badge, Remove Link and Install share the right end of the row. All three are added now,
    // and follow() picks which of them show.
    linked_ = new QWidget;
    auto* badge = tightRow(linked_, 5);
    // The small green dot before "Linked".
    badge->addWidget(Glyph::dot(7, Theme::ok), 0, Qt::AlignVCenter);
    badge->addWidget(plainLabel(QStringLiteral("Linked"), Theme::font(12, QFont::DemiBold), Theme::ok));
    row->addWidget(linked_, 0, Qt::AlignVCenter);
    remove_ = calloutButton(QStringLiteral("Remove Link"), false);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    install_ = calloutButton(QStringLiteral("Install"), true);
    row->addWidget(install_, 0, Qt::AlignVCenter);

    // Shown while a new terminal runs the link as plain "zumbrel".
    plainDivider_ = new SettingsDivider;
    plainBlock_ = new QWidget;
    auto* block = new QVBoxLayout(plainBlock_);
    block->setContentsMargins(Insets::row);
    block->setSpacing(8);
    auto* intro = new ToneLabel(Theme::primary);
    intro->setTextFormat(Qt::RichText);
    intro->setTextInteractionFlags(Qt::NoTextInteraction);
    intro->setText(MarkdownKey::richText(QStringLiteral("Copied launch commands now start with plain `zumbrel`:"), {}));
    intro->setFont(Theme::font(12));
    intro->setWordWrap(true);
    block->addWidget(intro);
    block->addWidget(new ExampleBox(QStringLiteral("cd ~/src/wafflemaker && zumbrel claude")));

    auto* group = new SettingsGroup({linkRow, plainDivider_, plainBlock_});

    // An empty holder keeps the notice's place between the group and the PATH callout, so follow()
    // can swap the callout inside it without touching the page's layout.
    noticeHolder_ = new QWidget;
    noticeLayout_ = new QVBoxLayout(noticeHolder_);
    noticeLayout_->setContentsMargins(0, 0, 0, 0);

    copyLine_ = calloutButton(QStringLiteral("Copy Line"), false);
    pathCallout_ = new Callout(Callout::Tone::info, QStringLiteral("Linked, but not seen on your PATH yet"),
                               QStringLiteral("If zumbrel works in a new terminal, run it once and this goes away. If "
                                              "not, add ~/.local/bin to your shell profile. Until then, copied "
                                              "commands use the full path."),
                               copyLine_);

    // The line at the bottom, 4 points in.
    errorLine_ = plainLabel({}, Theme::font(11), Theme::criticalText);
    noteLine_ = plainLabel({}, Theme::font(11), Theme::secondary);
    // Both lines start hidden because no action has run yet; showResult() brings one up when there
    // is something to say.
    for (QLabel* line : {errorLine_, noteLine_}) {
        line->setWordWrap(true);
        line->setContentsMargins(Insets::caption);
        line->hide();
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PaneScroll(scrollable, {new PaneHeader(QStringLiteral("Command Line"),
                                                                 KeyText("Run `zumbrel` from any terminal.")),
                                                  group, noticeHolder_, pathCallout_, errorLine_, noteLine_}));

    // Install passes false, so it doesn't ask the model to replace anything; true comes from the
    // confirmed dialog in confirmReplace().
    connect(install_, &QAbstractButton::clicked, this, [this] { install(false); });
    // Only a failure is handed on here. A removal that returns none clears whatever an earlier
    // action left at the bottom.
    connect(remove_, &QAbstractButton::clicked, this, [this] { showResult(link_.removeCLI()); });
    // The start-up file is worked out at the click. For a user of zsh the message reads "Copied.
    // Add it to ~/.zprofile, then open a new terminal."
    connect(copyLine_, &QAbstractButton::clicked, this, [this] {
        launching_.copy(pathLine,
                        "Copied. Add it to " + startupFile(link_.user()).toStdString() + ", then open a new terminal.");
    });
    // All three signals run the same full update, so it doesn't matter in which order they arrive
    // or whether several come for one change.
    connect(&link_, &CommandLineLinkModel::cliStatusChanged, this, &CommandLinePane::follow);
    connect(&link_, &CommandLineLinkModel::cliResolvedChanged, this, &CommandLinePane::follow);
    connect(&link_, &CommandLineLinkModel::cliCommandChanged, this, &CommandLinePane::follow);
    // A request that arrives before the page has been shown is left in place; showEvent() takes it
    // at the first showing.
    connect(&requests_, &WindowRequests::commandLineRequestChanged, this, [this] {
        if (shown_) takeRequest(false);
    });
    // The signals report only changes, so the state the model already has must be read once here.
    follow();
}

CommandLinePane::~CommandLinePane() = default;

// A folder gets a notice without a replace offer, a foreign item one with it, and every other kind
// gives none. With home /Users/me, a link to /Users/me/tools/zumbrel reads "It points at
// ~/tools/zumbrel. Zumbrel won't touch it unless you say so."
std::optional<CommandLinePane::Notice> CommandLinePane::notice(const CLILink::Status& status, const fs::path& home) {
    using Kind = CLILink::Status::Kind;
    if (status.kind == Kind::folder) {
        return Notice{QStringLiteral("A folder is at ~/.local/bin/zumbrel"),
                      QStringLiteral("Zumbrel never replaces or removes a folder. Move or rename it, then Install."),
                      false};
    }
    if (status.kind != Kind::foreign) return std::nullopt;
    // The target is someone else's text: shown cleaned, so it can't break the line.
    const std::string first =
        status.text == CLILink::fileDetail
            ? std::string("It's a file")
            : "It points at " + TerminalText::clean(HomePath::abbreviate(status.text, home.string()));
    return Notice{QStringLiteral("Something else is at ~/.local/bin/zumbrel"),
                  QString::fromStdString(first + ". Zumbrel won't touch it unless you say so."), true};
}

// Only the last part of the shell's path counts, so /bin/zsh and /usr/local/bin/zsh give the same
// answer. An empty or other shell falls through to ~/.profile.
QString CommandLinePane::startupFile(const RealUser& user) {
    const std::string shell = fs::path(user.shell).filename().string();
    if (shell == "zsh") return QStringLiteral("~/.zprofile");
    std::error_code error;
    // Bash skips ~/.profile when ~/.bash_profile exists, so a line put there would have no effect.
    // The error code keeps a failed lookup from throwing; it counts as no such file.
    if (shell == "bash" && fs::exists(user.home / ".bash_profile", error)) return QStringLiteral("~/.bash_profile");
    return QStringLiteral("~/.profile");
}

// Spontaneous events come from the window system, such as restoring a minimised window, and don't
// count as opening the page. On a real showing the link is looked at first, since
// takeRequest(true) relies on that refresh. `shown_` is set before the call, so later requests go
// through the signal.
void CommandLinePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    link_.refreshCLICommand();
    if (!shown_) {
        shown_ = true;
        takeRequest(true);
    }
}

// Shows the model's link state: the row's second line and right side, the plain-command block,
// the notice and the PATH callout.
void CommandLinePane::follow() {
    const CLILink::Status& status = link_.cliStatus();
    const bool linked = status.kind == CLILink::Status::Kind::linked;
    const bool needsPath = link_.cliNeedsPath();
    const auto notice = CommandLinePane::notice(status, link_.user().home);

    secondLine_->setText(linked ? QStringLiteral("~/.local/bin/zumbrel → Zumbrel.app")
                                : QStringLiteral("Not linked. Copied commands use the full path inside Zumbrel.app."));
    secondLine_->setFont(linked ? Theme::monospaced(11) : Theme::font(11));
    linked_->setVisible(linked);
    remove_->setVisible(linked);
    // With a notice up, Install is hidden too: the way on is Replace… or, for a folder, moving it
    // away first.
    install_->setVisible(!linked && !notice);
    // The plain command is promised only when no PATH step is needed, so this block and the PATH
    // callout don't show together.
    plainDivider_->setVisible(linked && !needsPath);
    plainBlock_->setVisible(linked && !needsPath);
    pathCallout_->setVisible(needsPath);

    noticeHolder_->setVisible(notice.has_value());
    // The model may signal without the notice changing; the callout and its button then stay as
    // they are. A foreign link that moves to a different target has a different detail text and is
    // rebuilt.
    if (notice == shownNotice_) return;
    shownNotice_ = notice;
    clearLater(*noticeLayout_);
    // Cleared so that the accessors no longer hand out the old notice's widgets. `replace_` stays
    // null for a folder, whose notice offers no button.
    noticeCallout_ = nullptr;
    replace_ = nullptr;
    if (notice) {
        if (notice->offersReplace) {
            replace_ = calloutButton(QStringLiteral("Replace…"), false);
            connect(replace_, &QAbstractButton::clicked, this, &CommandLinePane::confirmReplace);
        }
        noticeCallout_ = new Callout(Callout::Tone::warning, notice->title, notice->detail, replace_);
        noticeLayout_->addWidget(noticeCallout_);
        // A layout shows a view added to a shown page only on the next turn of the event loop;
        // the new notice stands in for the old one at once.
        noticeCallout_->show();
    }
}

// Serves the model's request for this page: consumes it, looks at the link again when it is a new
// one, and shows its reason. On the first showing the refresh of the showing serves.
void CommandLinePane::takeRequest(bool onShow) {
    // At the first showing `previous` is set equal to the current id, so the comparison below
    // finds nothing new and the link isn't read twice. Later, with A seen before and B arriving,
    // the ids differ and the link is refreshed.
    const auto& request = requests_.commandLineRequest();
    const std::optional<QUuid> id = request ? std::optional(request->id) : std::nullopt;
    const std::optional<QUuid> previous = onShow ? id : requestSeen_;
    requestSeen_ = id;
    if (!id) return;
    // Copied before the request is cleared, because `request` may refer to the very value that the
    // next call empties, and the reason is still needed.
    const WindowRequests::CommandLineRequest taken = *request;
    requests_.setCommandLineRequest(std::nullopt);
    if (previous != id) link_.refreshCLICommand();
    // A request without a reason leaves the bottom line as it was.
    if (taken.reason) showResult(taken.reason);
}

// Reports only the outcome. The row itself changes when the model signals a new state and follow()
// runs.
void CommandLinePane::install(bool replacing) {
    const CommandLineLinkModel::CLIInstall outcome = link_.installCLI(replacing);
    showResult(outcome.error, outcome.note);
}

// The bottom line after an action: its failure, else the note it left, else nothing.
void CommandLinePane::showResult(const std::optional<std::string>& error, const std::optional<std::string>& note) {
    errorLine_->setText(error ? QString::fromStdString(*error) : QString());
    errorLine_->setVisible(error.has_value());
    const bool noted = !error && note;
    noteLine_->setText(noted ? QString::fromStdString(*note) : QString());
    noteLine_->setVisible(noted);
}

void CommandLinePane::confirmReplace() {
    // Non-null while a confirmation is open, so a second click doesn't stack another one.
    if (confirmingReplace_) return;
    const QString title = QStringLiteral("Replace ~/.local/bin/zumbrel?");
    // The question is passed as both window title and text, because macOS doesn't show the window
    // title of a message box.
    auto* dialog = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::Cancel, this);
    dialog->setInformativeText(
        QStringLiteral("It will point at the zumbrel inside this Zumbrel.app. What it points at now isn't deleted."));
    QPushButton* replace = dialog->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    dialog->setDefaultButton(replace);
    makeRoomForTitle(*dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Compares the clicked button, not the result code, so Cancel and Escape both count as a no.
    // The pointer is cleared before installing, so the page no longer reports an open confirmation
    // while the link is replaced.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, replace] {
        const bool confirmed = dialog->clickedButton() == replace;
        confirmingReplace_ = nullptr;
        if (confirmed) install(true);
    });
    confirmingReplace_ = dialog;
    // Returns at once and blocks only this window; the answer arrives in the handler above, which
    // is why it is connected first.
    dialog->open();
}

}  // namespace zumbrel
