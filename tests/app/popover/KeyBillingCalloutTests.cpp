/*
 * Builds the key-billing callout for made-up items and checks its words, its Show File button and
 * the path handed to the reveal callback. The helper shown reads a view through its child widgets
 * and returns plain values, so the tests compare what a user would read. The first test runs a
 * table of items with no callback; the other two pass one that records into a vector and click the
 * button. Paths are compared in two forms: shortened with a tilde in the text, and whole when
 * revealed.
 */
#include <gtest/gtest.h>

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/popover/KeyBillingCallout.hpp"
#include "support/SystemText.hpp"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

#include <optional>
#include <string>
#include <vector>

namespace zumbrel {
namespace {

// Given to each callout as the user's home: /home/ann/.claude/settings.json is expected as
// ~/.claude/settings.json, while /home/anna/s.json shares only the first letters and must stay
// whole.
const std::filesystem::path home = "/home/ann";

// The Show File button's help for the file shown as `file`, in the system's words.
std::string showIn(const std::string& file) {
    return testing::onThisSystem("Show " + file + " in Finder", "Show " + file + " in the file manager");
}

struct Shown {
    QString title;
    QString detail;
    std::optional<QString> help;  // the Show File button's help; none without the button
};

// The text a tool tip shows: markup rendered when it looks like markup, else the text itself.
QString toolTipShown(const QString& toolTip) {
    // Qt guesses a tool tip's format from its text. A path escaped for markup has to be rendered
    // before it is compared, or its entities would differ from the characters on screen.
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

Shown shown(const KeyBillingCallout& view) {
    // The first label found is taken as the title and the second as the detail, so swapping them
    // in the view breaks each case.
    const auto labels = view.findChildren<QLabel*>();
    EXPECT_EQ(labels.size(), 2);
    // A QLabel left on its default format would render tags that came in with a source or a path.
    for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // EXPECT doesn't stop on a wrong count, and value() gives null past the end, so a missing
    // label becomes an empty string here instead of a crash.
    Shown result{labels.value(0) ? labels[0]->text() : QString(), labels.value(1) ? labels[1]->text() : QString(),
                 std::nullopt};
    if (view.showFile() != nullptr) result.help = toolTipShown(view.showFile()->toolTip());
    // Counts the buttons too: a null showFile() must mean that none exists, and a set one that
    // there is no second.
    EXPECT_EQ(view.findChildren<PlainButton*>().size(), view.showFile() != nullptr ? 1 : 0);
    return result;
}

TEST(KeyBillingCallout, WordsTheWarningAndOffersTheFileOnlyWhenKnown) {
    struct Case {
        const char* what;
        KeyBilling item;
        const char* title;
        const char* detail;
        std::optional<std::string> help;
    };
    // Codex words its detail from the profile's id and leaves the source out. For Claude,
    // ANTHROPIC_API_KEY and apiKeyHelper count as a key, by exact letters: Anthropic_API_Key gets
    // the "not a plan" wording instead.
    const std::vector<Case> cases = {
        {"codex with any source still shows the button",
         {Provider::codex, ProfileID("codex-work"), "OPENAI_API_KEY", home / ".codex/config.toml"},
         "Codex is billing an API key",
         "codex-work was logged in with an API key. Log it in again with ChatGPT to use its plan.",
         showIn("~/.codex/config.toml")},
        {"claude, a key in a file under the home",
         {Provider::claude, ProfileID("claude-work"), "ANTHROPIC_API_KEY", home / ".claude/settings.json"},
         "Claude is billing an API key",
         "ANTHROPIC_API_KEY in ~/.claude/settings.json comes before every plan. Move the key to your shell to fix it.",
         showIn("~/.claude/settings.json")},
        {"claude, a key source in other letter case",
         {Provider::claude, ProfileID("claude-work"), "Anthropic_API_Key", home / ".claude/settings.json"},
         "Claude is using Anthropic_API_Key, not a plan",
         "~/.claude/settings.json routes it to Anthropic_API_Key ahead of every plan. Remove that to use your plans.",
         showIn("~/.claude/settings.json")},
        {"antigravity without a settings file",
         {Provider::antigravity, ProfileID("agy-main"), "Vertex AI", std::nullopt},
         "Antigravity is using Vertex AI, not a plan",
         "your Antigravity settings routes it to Vertex AI ahead of every plan. Remove that to use your plans.",
         std::nullopt},
        {"a file outside the home keeps its whole path",
         {Provider::claude, ProfileID("claude-work"), "apiKeyHelper", std::filesystem::path("/etc/claude/managed.json")},
         "Claude is billing an API key",
         "apiKeyHelper in /etc/claude/managed.json comes before every plan. Move the key to your shell to fix it.",
         showIn("/etc/claude/managed.json")},
        {"a home that merely begins the same is not the home",
         {Provider::claude, ProfileID("claude-work"), "apiKeyHelper", std::filesystem::path("/home/anna/s.json")},
         "Claude is billing an API key",
         "apiKeyHelper in /home/anna/s.json comes before every plan. Move the key to your shell to fix it.",
         showIn("/home/anna/s.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reveal callback is empty because this test never clicks the button.
        KeyBillingCallout view(c.item, home, {});
        const Shown text = shown(view);
        EXPECT_EQ(text.title, QString::fromUtf8(c.title));
        EXPECT_EQ(text.detail, QString::fromUtf8(c.detail));
        // Must stop on a mismatch, since the help is dereferenced below; it ends the whole test,
        // so later cases don't run.
        ASSERT_EQ(text.help.has_value(), c.help.has_value());
        if (c.help) {
            EXPECT_EQ(text.help->toStdString(), *c.help);
            EXPECT_EQ(view.showFile()->accessibleName(), QStringLiteral("Show File"));
            // The cast is unchecked and holds only while the button's label is a
            // CalloutButtonLabel.
            EXPECT_FALSE(static_cast<CalloutButtonLabel*>(view.showFile()->label())->prominent());
        }
        EXPECT_EQ(view.findChild<Callout*>()->tone(), Callout::Tone::warning);
    }
}

TEST(KeyBillingCallout, ShowFileRevealsTheFileItself) {
    std::vector<std::string> revealed;
    const KeyBilling item{Provider::claude, ProfileID("claude-work"), "ANTHROPIC_API_KEY",
                          home / ".claude/settings.json"};
    // The callback keeps a reference to revealed, which is declared first so that it outlives the
    // view.
    KeyBillingCallout view(item, home, [&](const std::string& path) { revealed.push_back(path); });
    ASSERT_NE(view.showFile(), nullptr);
    view.showFile()->click();
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/ann/.claude/settings.json"});
}

TEST(KeyBillingCallout, ShowsOutsideTextLiterallyAndCleaned) {
    // The source carries tags, an escape character and a line break. Each of the two control
    // characters becomes one question mark, the rest stays: the text ends in ?[31m?next.
    const KeyBilling item{Provider::claude, ProfileID("claude-work"), "<b>KEY</b>\x1b[31m\nnext",
                          home / "<b>bold</b>/settings.json"};
    std::vector<std::string> revealed;
    KeyBillingCallout view(item, home, [&](const std::string& path) { revealed.push_back(path); });
    const Shown text = shown(view);
    EXPECT_EQ(text.title, QStringLiteral("Claude is using <b>KEY</b>?[31m?next, not a plan"));
    EXPECT_EQ(text.detail, QStringLiteral("~/<b>bold</b>/settings.json routes it to <b>KEY</b>?[31m?next ahead of "
                                          "every plan. Remove that to use your plans."));
    ASSERT_TRUE(text.help.has_value());
    EXPECT_EQ(text.help->toStdString(), showIn("~/<b>bold</b>/settings.json"));
    // The file is revealed by its real path, not by the text shown for it.
    view.showFile()->click();
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/ann/<b>bold</b>/settings.json"});
}

}  // namespace
}  // namespace zumbrel
