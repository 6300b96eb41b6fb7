/*
 * Builds the wording and the widget stack for each tour screen. TourCopy turns a screen, an
 * install state and a palette into styled runs, and TourScreenView stacks a heading, those texts,
 * a picture and at most one further element. The view keeps the screen and install state rather
 * than finished text, and its text widgets hold closures that build a fresh TourCopy from them for
 * the colour scheme passed in. A changed install state therefore needs only the stored value
 * replaced and the existing widgets refreshed.
 */
#include "app/tour/TourScreen.hpp"

#include <QtWidgets/QVBoxLayout>

#include <map>

#include "app/tour/TourAccessibility.hpp"
#include "app/tour/TourPicture.hpp"

namespace zumbrel {

using picture::font;
using picture::Run;
using Screen = GettingStartedViewModel::Screen;

// The size is fixed at 12, so a command matches the size-12 detail text around it but is set
// smaller than the size-14 words of a lead.
Run TourCopy::code(const QString& text, const TourPalette& palette) { return {text, picture::mono(12), palette.code}; }

// Decides between the two layouts: true gives the numbered chip, the smaller heading and tighter
// spacing, false gives the mark. A screen added here also needs an entry in the constructor's
// `chips` map, where the lookup would otherwise throw.
bool TourCopy::isStep(Screen screen) {
    return screen == Screen::accounts || screen == Screen::projects || screen == Screen::terminal ||
           screen == Screen::launch;
}

// Fills the title and lead for each screen, while `detail` stays empty for value, keepGoing and
// done. Only the ready screen's words depend on `install`; elsewhere the argument has no effect.
TourCopy::TourCopy(Screen screen, TourInstallModel::State install, const TourPalette& palette) {
    // Decoding as UTF-8 matters because some literals hold characters outside ASCII, such as the
    // ellipsis and the "›" in the settings path. Leads take the default size of 14; detail passes
    // 12.
    const auto words = [&](const char* text, int size = 14) { return Run{QString::fromUtf8(text), picture::font(size), palette.body}; };
    const auto code = [&](const char* text) { return TourCopy::code(QString::fromUtf8(text), palette); };
    using State = TourInstallModel::State;
    switch (screen) {
        case Screen::value:
            title = QStringLiteral("Get all the bang for your buck.");
            lead = {words("Get the most out of your Claude Code, Codex and Antigravity accounts: spend what's about "
                          "to reset first, run several at the same time, or pin the right one to each project. Your "
                          "conversations and setup come along to every Claude Code and Codex account you add.")};
            break;
        case Screen::keepGoing:
            title = QStringLiteral("Running low? Keep going.");
            lead = {words("When a session nears its account's limit, Zumbrel tells you. Quit, run "),
                    code("zumbrel claude --continue"),
                    words(", and pick the conversation back up on another account.")};
            break;
        case Screen::accounts:
            title = QStringLiteral("Connect your accounts");
            lead = {words("Add every Claude Code and Codex account you have, plus your Antigravity login.")};
            detail = std::vector<Run>{words("Sign in once per Claude Code or Codex account. Already signed in to "
                                            "Claude Code or Codex? The menu bar offers to add it.",
                                            12)};
            break;
        case Screen::projects:
            title = QStringLiteral("Add your projects");
            lead = {words("Zumbrel picks the best account everywhere by default. Add a folder to pin an account "
                          "there, or keep a client's work on its own accounts.")};
            detail = std::vector<Run>{words("Or run ", 12), code("zumbrel add"), words(" inside the folder.", 12)};
            break;
        case Screen::terminal:
            title = QStringLiteral("Choose your terminal");
            lead = {words("Pick the terminal that sessions from the menu bar open in, or have Zumbrel copy the "
                          "command instead.")};
            detail = std::vector<Run>{
                words("If it can't open, Zumbrel copies the command so you can paste it instead.", 12)};
            break;
        case Screen::launch:
            title = QStringLiteral("Launch a session");
            lead = {words("Click Launch on an account in the menu bar, or type "), code("zumbrel claude"),
                    words(" in any folder and Zumbrel picks the account for it.")};
            break;
        case Screen::ready:
            title = QStringLiteral("Ready to get started?");
            // Only notLinked offers the install in the lead. The other three states, checking
            // included, share the plain lead and differ just in the detail below.
            if (install == State::notLinked) {
                lead = {words("Install the "), code("zumbrel"),
                        words(" command for your terminal. Then add your first account and you're off.")};
            } else {
                lead = {words("Everything else lives in the menu bar. Add your first account and you're off.")};
            }
            // Each state sets a detail, which the view relies on: it creates the detail widget
            // once, in its constructor, so a state without one would leave that widget with an
            // empty list of runs.
            switch (install) {
                case State::checking: detail = std::vector<Run>{words("Checking your terminal…", 12)}; break;
                case State::installed:
                    detail = std::vector<Run>{code("zumbrel"), words(" is ready in new terminals.", 12)};
                    break;
                case State::linkedNotFound:
                    detail = std::vector<Run>{words("The command is linked, but new terminals don't find it yet. "
                                                    "Settings › Command Line shows how to fix it.",
                                                    12)};
                    break;
                case State::notLinked:
                    detail = std::vector<Run>{words("Adds one link in ", 12), code("~/.local/bin"),
                                              words(". Skipping is fine: it's in Settings › Command Line whenever "
                                                    "you want it.",
                                                    12)};
                    break;
            }
            break;
        case Screen::done:
            title = QStringLiteral("You're all set.");
            lead = {words("Zumbrel lives in your menu bar. Click it any time to see what each account has left, add "
                          "an account, or start a session.")};
            break;
    }
}

namespace {

// Makes a child widget with its own vertical layout and hands that layout back through `layout`,
// so the caller can add the group to the outer layout and go on filling it. Side and bottom
// margins are zeroed to replace the style's defaults.
QWidget* column(QWidget* parent, int spacing, int top, QVBoxLayout** layout) {
    auto* group = new QWidget(parent);
    *layout = new QVBoxLayout(group);
    (*layout)->setContentsMargins(0, top, 0, 0);
    (*layout)->setSpacing(spacing);
    return group;
}

}  // namespace

// Assembles the screen from top to bottom in two groups, texts and then pictures. Widgets made
// here without a parent get one when their layout takes them in, so the view ends up owning them
// all. Members for elements a screen lacks stay null, and so do their accessors.
TourScreenView::TourScreenView(Screen screen, TourInstallModel::State install, TourAlertsModel* alerts,
                               QWidget* parent)
    : QWidget(parent), screen_(screen), install_(install) {
    const bool step = TourCopy::isStep(screen);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, screen == Screen::ready || screen == Screen::done ? 40 : 0, 0, 0);
    outer->setSpacing(step ? 18 : 28);

    QVBoxLayout* texts = nullptr;
    outer->addWidget(column(this, step ? 8 : 14, step ? 4 : 12, &texts));
    if (step) {
        // The keys must cover the screens isStep accepts, and the numbers are written by hand, so
        // reordering the steps means editing them here too.
        static const std::map<Screen, std::pair<int, const char*>> chips = {{Screen::accounts, {1, "Accounts"}},
                                                                           {Screen::projects, {2, "Projects"}},
                                                                           {Screen::terminal, {3, "Terminal"}},
                                                                           {Screen::launch, {4, "Launch"}}};
        const auto& [number, name] = chips.at(screen);
        chip_ = new StepChip(number, QString::fromUtf8(name));
        // The chip keeps 2 points below it.
        auto* holder = new QWidget;
        auto* holding = new QVBoxLayout(holder);
        holding->setContentsMargins(0, 0, 0, 2);
        // The left alignment keeps the chip at its own width; without it the layout would stretch
        // it across the column.
        holding->addWidget(chip_, 0, Qt::AlignLeft);
        texts->addWidget(holder);
    } else {
        mark_ = new TourMark;
        texts->addWidget(mark_, 0, Qt::AlignLeft);
    }
    // The closure copies `step`, a local that is gone once the constructor returns, but reaches
    // `screen_` and `install_` through `this`, so it sees a later install state.
    title_ = new RunsText(
        [this, step](ColorScheme scheme) {
            const TourPalette palette(scheme);
            const QFont heading = picture::spaced(picture::font(step ? 24 : 28, QFont::Bold), step ? -0.48 : -0.7);
            return std::vector<Run>{{TourCopy(screen_, install_, palette).title, heading, palette.ink()}};
        },
        0, QAccessible::Heading);
    texts->addWidget(title_);
    lead_ = new RunsText([this](ColorScheme scheme) { return TourCopy(screen_, install_, TourPalette(scheme)).lead; },
                         4);
    texts->addWidget(lead_);

    QVBoxLayout* pictures = nullptr;
    outer->addWidget(column(this, 10, 0, &pictures));
    picture_ = new TourPicture(screen);
    pictures->addWidget(picture_);
    if (screen == Screen::keepGoing) {
        // Without an alerts model the screen shows its picture alone, and alertsRow() returns
        // null.
        if (alerts) {
            alertsRow_ = new AlertsRow(*alerts);
            auto* holder = new QWidget;
            auto* holding = new QVBoxLayout(holder);
            holding->setContentsMargins(0, 2, 0, 0);
            holding->addWidget(alertsRow_);
            pictures->addWidget(holder);
        }
    } else if (screen == Screen::done) {
        result_ = new CLIResultLine(install);
        pictures->addWidget(result_);
    } else if (TourCopy(screen, install, TourPalette(ColorScheme::light)).detail) {
        // The check before this only asks whether a detail exists, which the palette doesn't
        // affect, so the light one serves for both schemes.
        detail_ = new RunsText(
            [this](ColorScheme scheme) {
                return TourCopy(screen_, install_, TourPalette(scheme)).detail.value_or(std::vector<Run>{});
            },
            3);
        auto* holder = new QWidget;
        auto* holding = new QVBoxLayout(holder);
        holding->setContentsMargins(2, 0, 0, 0);
        holding->addWidget(detail_);
        pictures->addWidget(holder);
    }
    // The stretch takes up spare height, which keeps the content together at the top.
    outer->addStretch(1);
}

// On the ready screen, going from notLinked to installed drops the install offer from the lead and
// changes the detail to say the command is ready. The new state is stored before the loop because
// the texts' closures read it. `detail_` is null on screens without a second paragraph, hence the
// check.
void TourScreenView::setInstall(TourInstallModel::State install) {
    if (install_ == install) return;
    install_ = install;
    // The texts read the state when they are drawn and measured.
    for (RunsText* text : {title_, lead_, detail_})
        if (text) {
            text->setAccessibleName(text->plainText());
            // New wording can wrap to a different height, so the layout is told to measure again;
            // a repaint alone would keep the old space.
            text->updateGeometry();
            text->update();
        }
    // The result line exists on the done screen only and was given its state by value of the
    // constructor's argument, so it has to be told separately.
    if (result_) result_->setInstall(install);
}

}  // namespace zumbrel
