/*
 * Builds the panel that explains a logged-out profile from a profile and an optional drifted
 * account, then reads its labels back. A table covers which title, explanation and advice appear
 * for each mix of tool, recorded account and drift. A second test passes in an account name with
 * markup and a line break, then lays the panel out without showing it and measures the wrapped
 * text.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <optional>
#include <string>

#include "app/editing/WhyLoggedOut.hpp"

namespace zumbrel {
namespace {

// Expected for Claude profiles only. The tests compare the full text, so a change of wording in
// the panel has to be repeated here.
const QString switching = QStringLiteral(
    "To switch accounts, don't use /login inside a Zumbrel session. Quit and run `zumbrel claude --continue`: it "
    "picks your next best account and keeps the conversation. Plain `claude` and its /login are fine; they don't "
    "touch Zumbrel's accounts.");
// The general explanation, expected whenever the recorded account or the drift is missing.
const QString ended = QStringLiteral(
    "The login expired or was signed out elsewhere. Logging in again fixes it; nothing was deleted.");

TEST(WhyLoggedOut, SaysWhatHappenedAndHowToSwitchAccountsForClaude) {
    const Account recorded("ann@example.com", std::nullopt);
    const Account now("bob@example.com", std::nullopt);
    struct Case {
        const char* what;
        Provider tool;
        std::optional<Account> account;
        std::optional<Account> drift;
        QString title;
        QString explanation;
    };
    // Names both accounts: the one now in the folder (bob) and the one the profile still stands
    // for (ann). That is why it needs a drift as well as a recorded account.
    const QString drifted = QStringLiteral(
        "Its folder was signed into bob@example.com. That happens when /login runs inside a session Zumbrel started: "
        "it replaces that session's account. claude-work still means ann@example.com, so Zumbrel stopped using it "
        "until it's logged back in.");
    // In the second row there is a drift but no recorded account to contrast it with, so title and
    // explanation fall back to the general ones. The Codex row reuses the drift text with only the
    // profile name swapped.
    const Case cases[] = {
        {"drift with a recorded account", Provider::claude, recorded, now,
         QStringLiteral("Why does claude-work say bob@example.com?"), drifted},
        {"drift without a recorded account", Provider::claude, std::nullopt, now,
         QStringLiteral("Why is claude-work logged out?"), ended},
        {"a recorded account without drift", Provider::claude, recorded, std::nullopt,
         QStringLiteral("Why is claude-work logged out?"), ended},
        {"Codex, drift", Provider::codex, recorded, now, QStringLiteral("Why does codex-work say bob@example.com?"),
         QString(drifted).replace(QStringLiteral("claude-work"), QStringLiteral("codex-work"))},
        {"Antigravity, no drift", Provider::antigravity, std::nullopt, std::nullopt,
         QStringLiteral("Why is agy-work logged out?"), ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        // The displayed name joins a prefix for the tool to "work". The prefix is not always the
        // tool's full name: Antigravity gives agy-work.
        Profile profile = Profile::make(c.tool, "work", "work", ProfileHome::makeDefault(), ProfileState::active,
                                        false, Time{});
        profile.account = c.account;
        WhyLoggedOut view(profile, c.drift);
        // Nothing has resized the view, so 320 is the width it sets for itself.
        EXPECT_EQ(view.width(), 320);
        EXPECT_EQ(view.titleLabel()->text(), c.title);
        EXPECT_EQ(view.explanationLabel()->text(), c.explanation);
        if (c.tool == Provider::claude) {
            // Stops the test before a null label is dereferenced. For the other tools the label
            // must not exist at all, which is stricter than being empty.
            ASSERT_NE(view.switchingLabel(), nullptr);
            EXPECT_EQ(view.switchingLabel()->text(), switching);
            EXPECT_EQ(view.switchingLabel()->textFormat(), Qt::PlainText);
        } else {
            EXPECT_EQ(view.switchingLabel(), nullptr);
        }
        EXPECT_EQ(view.closingLabel()->text(),
                  QStringLiteral("Log In Again signs this profile back into its own account. Nothing is deleted."));
    }
}

TEST(WhyLoggedOut, ShowsOutsideTextLiterallyOnOneLineAndWrapsWithinItsWidth) {
    Profile profile = Profile::make(Provider::claude, "work", "work", ProfileHome::makeDefault(), ProfileState::active,
                                    false, Time{});
    profile.account = Account("ann@example.com", std::nullopt);
    WhyLoggedOut view(profile, Account("<b>eve</b>@example.com\nx", std::nullopt));
    // The line break turns into a question mark, so "com\nx" reads "com?x"; the last question mark
    // is the title's own.
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Why does claude-work say <b>eve</b>@example.com?x?"));
    // A QLabel left on automatic format would take the tags for rich text and show "eve" in bold.
    EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);
    view.ensurePolished();
    view.resize(view.sizeHint());
    // Places the labels at once, without a shown window or an event loop, so their geometry can be
    // read below. Polishing comes first because a style may still change the fonts that the size
    // depends on.
    view.layout()->setGeometry(view.rect());
    // The longest paragraph takes several lines, all inside the 14-point inset.
    QLabel* longest = view.switchingLabel();
    EXPECT_GT(longest->height(), 3 * longest->fontMetrics().height());
    EXPECT_EQ(longest->geometry().left(), 14);
    // QRect::right() is one less than the true edge, hence the + 1. The text has to end at 306 or
    // before.
    EXPECT_LE(longest->geometry().right() + 1, 320 - 14);
    EXPECT_GE(view.height(), view.closingLabel()->geometry().bottom() + 14);
}

}  // namespace
}  // namespace zumbrel
