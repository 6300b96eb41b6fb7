// Callouts, their button labels and the API-key billing warnings.

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/popover/KeyBillingCallout.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;

// As wide as the popover gives them.
constexpr int calloutWidth = 340;

// Fixing the width makes long details wrap as they would in the popover, and leaves the height to
// follow from the text.
std::unique_ptr<QWidget> sized(std::unique_ptr<QWidget> view) {
    view->setFixedWidth(calloutWidth);
    return view;
}

// Returns a raw pointer without a parent, so whoever receives the button has to take it over. Here
// it goes straight into a Callout's constructor.
QWidget* button(const char* title, bool prominent) {
    return new PlainButton(new CalloutButtonLabel(QString::fromUtf8(title), prominent));
}

const screens::Registration callouts("callouts", [](ColorScheme) {
    std::vector<Cells> cells;
    // Captures the list by reference and gives each callout a row of its own, so the sheet is a
    // single column in the order of the calls.
    auto add = [&](std::unique_ptr<QWidget> view, const char* caption) {
        Cells row;
        row.push_back(captioned(sized(std::move(view)), QString::fromUtf8(caption)));
        cells.push_back(std::move(row));
    };
    add(std::make_unique<Callout>(Callout::Tone::info, QStringLiteral("Zumbrel 2.4 is available"),
                                  QStringLiteral("You have 2.3.1."), button("Update", true)),
        "info, with action");
    // Leaving out the last argument is what makes a callout without an action.
    add(std::make_unique<Callout>(Callout::Tone::info, QStringLiteral("Add a second account"),
                                  QStringLiteral("Switch when one runs out.")),
        "info, without action");
    add(std::make_unique<Callout>(Callout::Tone::warning, QStringLiteral("Couldn't remove claude-old"),
                                  QStringLiteral("The profile folder is in use."), button("Dismiss", false)),
        "warning, with action");
    // The long detail appears twice, here without a button and next with one, to show how the text
    // wraps in both layouts.
    add(std::make_unique<Callout>(Callout::Tone::warning, QStringLiteral("The home folder is readable by others"),
                                  QStringLiteral("Anyone on this computer can read your accounts' logins. Limit the "
                                                 "folder's permissions to yourself, then check again: until then "
                                                 "the app keeps reading it but warns on every refresh.")),
        "warning, a long detail");
    add(std::make_unique<Callout>(Callout::Tone::warning, QStringLiteral("The home folder is readable by others"),
                                  QStringLiteral("Anyone on this computer can read your accounts' logins. Limit the "
                                                 "folder's permissions to yourself, then check again."),
                                  button("Check Again", true)),
        "warning, a long detail and an action");
    return rows(std::move(cells));
});

const screens::Registration buttonLabels("callout-button-labels", [](ColorScheme) {
    std::vector<Cells> cells(1);
    // The labels stand alone, without the PlainButton that wraps them in the callouts, so only
    // their own drawing is shown.
    cells[0].push_back(captioned(std::make_unique<CalloutButtonLabel>(QStringLiteral("Show File"), false), "plain"));
    cells[0].push_back(captioned(std::make_unique<CalloutButtonLabel>(QStringLiteral("Update"), true), "prominent"));
    return rows(std::move(cells));
});

const screens::Registration keyBilling("key-billing-callouts", [](ColorScheme) {
    // Used twice: the settings paths are built from it, and it is passed to each callout as the
    // home. Both must be the same folder for the files to count as lying under the home; the first
    // path becomes /home/ann/.codex/config.toml.
    const std::filesystem::path home = "/home/ann";
    // The two Claude entries differ only in the letter case of their key source, so the pair shows
    // whether the callout tells them apart. The last entry has nullopt for its file, the case with
    // no settings file to point to.
    const std::vector<std::pair<KeyBilling, const char*>> items = {
        {{Provider::codex, ProfileID("codex-work"), "OPENAI_API_KEY", home / ".codex/config.toml"}, "Codex"},
        {{Provider::claude, ProfileID("claude-work"), "ANTHROPIC_API_KEY", home / ".claude/settings.json"},
         "Claude, a key source in a file under the home"},
        {{Provider::claude, ProfileID("claude-work"), "Anthropic_API_Key", home / ".claude/settings.json"},
         "Claude, another source"},
        {{Provider::antigravity, ProfileID("agy-main"), "Vertex AI", std::nullopt}, "Antigravity, no settings file"},
    };
    std::vector<Cells> cells;
    for (const auto& [item, caption] : items) {
        Cells row;
        // The default-constructed Reveal carries no action, as nothing is clicked in a picture.
        row.push_back(captioned(sized(std::make_unique<KeyBillingCallout>(item, home, KeyBillingCallout::Reveal())),
                                QString::fromUtf8(caption)));
        cells.push_back(std::move(row));
    }
    return rows(std::move(cells));
});

}  // namespace
}  // namespace zumbrel
