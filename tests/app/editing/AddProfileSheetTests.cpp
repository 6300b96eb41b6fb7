/*
 * Drives the add-profile sheet together with its model and checks what a person would see: texts,
 * enabled buttons, focus and layout. Some tests go through a sign-in with a fake login tool in a
 * test home; others put the model straight into a phase through ProfileSheetStandIn and look at
 * the sheet's answer. Work that ends in the background is awaited with spinUntil, which has to
 * come before the checks that depend on it. The fixture counts calls of the sheet's closing
 * callback, and that count tells a finished sheet from one that was merely destroyed.
 */
#include "app/editing/AddProfileSheet.hpp"

#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/QuitKeys.hpp"
#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeSheetTime.hpp"
#include "app/support/ProfileSheetStandIn.hpp"
#include "core/profiles/ProfileTestHome.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeSheetTime;
using testing::FakeSheetTimer;
using testing::onThisSystem;
using testing::ProfileTestHome;
using testing::spinUntil;
using Sheet = ProfileSheetModel;

// Shares one home and one close counter within a test, so loops over several cases either reset
// the counter or compare it with its earlier value. Profiles stored in one round are still there
// in the next unless the sheet or the test removes them.
class AddProfileSheetTest : public ::testing::Test {
protected:
    ProfileTestHome home;
    int closes = 0;

    // Jobs of models a test let go end while the application still exists.
    void TearDown() override {
        jobPool().waitForDone();
        QCoreApplication::processEvents();
    }

    // The values are matched to the fields by position, so a field added or moved in Dependencies
    // shifts everything after it. The 600 s is the span the Check Again test advances its fake
    // clock by to let the terminal wait run out.
    Sheet::Dependencies deps() {
        return {home.paths(), home.login(home.manager()).context, "zumbrel", std::nullopt,
                [](const std::string&) {}, 3s, 600s, 800ms, {}, {}, {}, {}};
    }

    // Without a profile the sheet adds a new one; with one it signs in again to that profile.
    std::unique_ptr<Sheet> model(std::optional<Profile> relogin = std::nullopt) {
        return std::make_unique<Sheet>(relogin ? Sheet::Purpose::signInAgain(*relogin) : Sheet::Purpose::add(),
                                       deps());
    }

    // The sheet refers to the model it is given, so tests declare the model first and the sheet
    // after it: locals are destroyed in reverse order, and the sheet goes before its model.
    std::unique_ptr<AddProfileSheet> sheet(Sheet& model) {
        return std::make_unique<AddProfileSheet>(model, [this] { ++closes; });
    }

    // Uses the slug as the name too and puts the profile under Claude, so `stored("work")` is the
    // profile the tests call claude-work. It is active from the start, unlike one that a running
    // sign-in is still adding.
    Profile stored(const std::string& slug) {
        const auto folder = home.paths().profiles() / "claude" / slug;
        std::filesystem::create_directories(folder);
        auto profile = Profile::make(Provider::claude, slug, slug, ProfileHome::makePath(folder.string()),
                                     ProfileState::active, false, systemNow());
        home.store(profile);
        return profile;
    }

    // Delivers the key straight to the widget and returns once it is handled, so it needs no
    // keyboard focus and the result can be checked on the next line.
    static void press(QWidget& target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &down);
    }
};

TEST_F(AddProfileSheetTest, AnEmptyNameKeepsSignInOffWithoutSayingWhy) {
    auto m = model();
    auto view = sheet(*m);
    view->show();
    // Focus arrives through the event loop after `show`, so it is awaited rather than checked at
    // once.
    ASSERT_TRUE(spinUntil([&] { return view->nameField()->hasFocus(); }));
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->primaryButton()->text(), "Sign In");
    EXPECT_TRUE(view->problemLabel()->isHidden());
    // Return must not get round the disabled button: the model has to stay in its form phase.
    press(*view->nameField(), Qt::Key_Return);
    EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::Form{}));
    EXPECT_EQ(view->windowTitle(), "Add a Profile");
    EXPECT_EQ(view->width(), AddProfileSheet::sheetWidth);

    // A taken id is said under the field, and Sign In stays off until the name changes.
    stored("work");
    view->nameField()->setText("work");
    // QLineEdit emits `textEdited` for a user's typing but not for `setText`, so the test emits it
    // itself. Further down the signal alone carries "home", which shows that the sheet works from
    // the signal's text.
    emit view->nameField()->textEdited("work");
    EXPECT_EQ(view->problemLabel()->text(), "claude-work already exists.");
    EXPECT_FALSE(view->problemLabel()->isHidden());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    emit view->nameField()->textEdited("home");
    EXPECT_TRUE(view->problemLabel()->isHidden());
    EXPECT_TRUE(view->primaryButton()->isEnabled());
}

TEST_F(AddProfileSheetTest, TheSingleLoginToolIsAddedWithoutSigningIn) {
    auto m = model();
    m->setName("mine");
    auto view = sheet(*m);
    // The chips follow the tools' order: 0 is Claude and 2 is Antigravity. Choosing 2 swaps the
    // sign-in wording for that of a plain add.
    view->chip(2)->click();
    EXPECT_EQ(m->provider(), Provider::antigravity);
    EXPECT_EQ(view->primaryButton()->text(), "Add");
    // The texts name the machine in the system's words.
    for (const auto& line :
         {onThisSystem("Adds Antigravity's own login on this Mac. No sign-in here.",
                       "Adds Antigravity's own login on this computer. No sign-in here."),
          onThisSystem("One Antigravity account per Mac", "One Antigravity account per computer"),
          onThisSystem("Antigravity keeps a single login on this Mac, so Zumbrel adds that one. If it isn't signed in "
                       "yet, use Log in on its card afterwards.",
                       "Antigravity keeps a single login on this computer, so Zumbrel adds that one. If it isn't "
                       "signed in yet, use Log in on its card afterwards.")}) {
        bool shown = false;
        // Looks through the labels by their text, so the test doesn't depend on which label holds
        // which sentence. `isVisibleTo` asks whether the label would show if the sheet did, which
        // works here although the sheet itself is never shown.
        for (const QLabel* label : view->findChildren<QLabel*>())
            shown |= label->text().toStdString() == line && label->isVisibleTo(view.get());
        EXPECT_TRUE(shown) << line;
    }
    view->primaryButton()->click();
    ASSERT_TRUE(spinUntil([&] { return closes > 0; }));
    EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::Done{}));
    // Once added, the next sheet greys the tool out and names the profile.
    auto next = model();
    auto again = sheet(*next);
    EXPECT_FALSE(again->chip(2)->isEnabled());
    EXPECT_EQ(again->chip(2)->toolTip().toStdString(),
              onThisSystem("Antigravity is already added as agy-mine (one per Mac).",
                           "Antigravity is already added as agy-mine (one per computer)."));
    EXPECT_TRUE(again->chip(0)->isEnabled());
    // Destroying a sheet that has already finished must not report a second close, so the counter
    // stays at 1.
    view.reset();
    EXPECT_EQ(closes, 1);
}

// With the profile already known there is nothing to fill in: the name field and the chips are
// hidden, and focus must not land in a hidden field.
TEST_F(AddProfileSheetTest, ASignInAgainShowsNoFormAndNamesTheProfile) {
    auto m = model(stored("work"));
    auto view = sheet(*m);
    view->show();
    EXPECT_EQ(view->windowTitle(), "Log In Again to claude-work");
    EXPECT_FALSE(view->nameField()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->chip(0)->isVisibleTo(view.get()));
    EXPECT_FALSE(view->nameField()->hasFocus());
}

TEST_F(AddProfileSheetTest, TheCopyMarkFollowsTheUsage) {
    auto m = model();
    m->setName("work");
    auto view = sheet(*m);
    EXPECT_EQ(view->usageLabel()->text(), "zumbrel claude --profile claude-work");
    EXPECT_FALSE(view->copied());
    view->copyButton()->click();
    EXPECT_TRUE(view->copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "zumbrel claude --profile claude-work");
    // The mark belongs to the copied command, not to the click: another name makes a different
    // command and clears it, and going back to "work" brings it back without a second copy.
    m->setName("home");
    EXPECT_FALSE(view->copied());
    m->setName("work");
    EXPECT_TRUE(view->copied());
}

// Each row gives a phase with the tool's last output and the wording expected for it. The output
// matters while signing in: an address in it, whether padded with blanks or inside a sentence,
// replaces the browser hint, while other output leaves the hint as it was.
TEST_F(AddProfileSheetTest, TheStatusBoxFollowsThePhase) {
    const std::string address = "https://claude.ai/oauth/authorize?code=true";
    struct Case {
        std::string label;
        bool relogin;
        Sheet::Phase phase;
        std::optional<std::string> output;
        QString title;
        QString detail;
        QString primary;
        bool browserRow;
    };
    const std::vector<Case> cases = {
        {"form", false, Sheet::Form{}, {}, "", "", "Sign In", false},
        {"waiting", false, Sheet::SigningIn{}, {}, "Waiting for you to sign in…",
         "Finish in the browser window that just opened.", "Done", true},
        {"other output", false, Sheet::SigningIn{}, "Opening browser to sign in…", "Waiting for you to sign in…",
         "Finish in the browser window that just opened.", "Done", true},
        {"address", false, Sheet::SigningIn{}, "  " + address + "\t", "Waiting for you to sign in…",
         QString::fromStdString("If no browser opened, visit:\n" + address), "Done", true},
        {"address in the tool's words", false, Sheet::SigningIn{}, "If the browser didn't open, visit: " + address,
         "Waiting for you to sign in…", QString::fromStdString("If no browser opened, visit:\n" + address), "Done",
         true},
        {"terminal", false, Sheet::Terminal{"zumbrel profile login claude-work --terminal"},
         {},
         QString::fromStdString(
             onThisSystem("Waiting for the login in Terminal…", "Waiting for the login in the terminal…")),
         "Copied. Paste it in a terminal and finish signing in:\nzumbrel profile login claude-work --terminal", "Done",
         false},
        {"timed out", false, Sheet::TerminalTimedOut{}, {}, "Still not signed in",
         QString::fromStdString(onThisSystem("Finish the login in Terminal, then check again.",
                                             "Finish the login in the terminal, then check again.")),
         "Done", false},
        {"signed in, nobody", false, Sheet::SignedIn{}, {}, "Signed in", "adding to Zumbrel…", "Done", false},
        {"signed in again", true, Sheet::SignedIn{}, {}, "Signed in", "saving…", "Done", false},
        {"e-mail only", false, Sheet::SignedIn{Identity{std::string("ada@example.com"), {}, {}}}, {}, "Signed in",
         "ada@example.com · adding to Zumbrel…", "Done", false},
        {"failed", false, Sheet::Failed{"<b>x</b> `zumbrel profile rm`"}, {}, "Couldn't sign in",
         "<b>x</b> `zumbrel profile rm`", "Sign In", false},
        {"failed silently", false, Sheet::Failed{""}, {}, "Couldn't sign in", "", "Sign In", false},
    };
    const Profile work = stored("work");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        auto m = c.relogin ? model(work) : model();
        m->setName("home");
        auto view = sheet(*m);
        // Sets the phase directly, so no tool runs and nothing has to be awaited before the
        // checks.
        ProfileSheetStandIn::show(*m, c.phase, c.output, "A note with <i>marks</i>");
        EXPECT_EQ(view->statusTitle(), c.title);
        EXPECT_EQ(view->statusDetail(), c.detail);
        EXPECT_EQ(view->primaryButton()->text(), c.primary);
        EXPECT_EQ(view->terminalButton()->isVisibleTo(view.get()), c.browserRow);
        EXPECT_EQ(view->noteLabel()->text(), "A note with <i>marks</i>");
        EXPECT_EQ(view->noteLabel()->textFormat(), Qt::PlainText);
        // The name and the tool are locked while a sign-in is under way in the browser or the
        // terminal. After a timeout, a failure or a success the fields are expected to be enabled
        // again.
        const bool busy = c.label == "waiting" || c.label == "other output" || c.label == "address" ||
                          c.label == "address in the tool's words" || c.label == "terminal";
        EXPECT_EQ(view->nameField()->isEnabled(), !busy);
        EXPECT_EQ(view->chip(1)->isEnabled(), !busy);
        EXPECT_EQ(view->checkAgainButton()->isVisibleTo(view.get()), c.label == "timed out");
    }
    auto plain = model();
    auto view = sheet(*plain);
    // QLabel guesses the format by default and would render text that looks like markup. Tool
    // output and errors reach these labels, so each one has to be set to plain text, as the
    // "<b>x</b>" row also checks.
    for (QLabel* label : view->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The way out of the browser names the terminal as the system's users know it.
    const QString fromTerminal =
        QString::fromStdString(onThisSystem("Log in from Terminal instead", "Log in from a terminal instead"));
    EXPECT_EQ(view->terminalButton()->accessibleName(), fromTerminal);
    // The button's wording sits in a child label, so the name given to screen readers is set apart
    // from it and the two are compared separately.
    EXPECT_EQ(view->terminalButton()->findChild<QLabel*>()->text(), fromTerminal);
}

// A text to read is never cut. In each phase, with a long command that uses the profile, a long
// sign-in address, a long command for the terminal, a long failure and a long note, every text the
// sheet shows is as tall as its lines at the width it has, and lies within the sheet, which grows
// to hold them.
TEST_F(AddProfileSheetTest, EveryTextShowsWhole) {
    // Makes the first case's name a taken one, so the problem line under the field is among the
    // texts measured.
    stored("taken");
    const std::string address = "https://claude.ai/oauth/authorize?code=true&client_id=9d1c250a-e61b-44d9-88ed-"
                                "5944d1962f5e&response_type=code&redirect_uri=https%3A%2F%2Fconsole.anthropic.com"
                                "%2Foauth%2Fcode%2Fcallback&scope=org%3Acreate_api_key+user%3Aprofile&state=brY50cbGu5";
    const std::string longWords = "Kept pending claude-work: Couldn't log claude-work out, so it's kept (pending) to "
                                  "try again: `zumbrel profile rm claude-work` once its tool works.";
    struct Case {
        std::string label;
        std::string name;
        Sheet::Phase phase;
        std::optional<std::string> output;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {"name taken", "taken", Sheet::Form{}, {}, {}},
        {"signing in", "work", Sheet::SigningIn{}, address, {}},
        {"terminal", "work",
         Sheet::Terminal{"ZUMBREL_HOME=/tmp/zumbrel-e2e-DGC3l5/home /opt/Zumbrel.app/Contents/Helpers/zumbrel profile "
                         "login claude-work --terminal --attempt 3f9a0c1d2e4b5a67"},
         {}, longWords},
        {"failed", "work", Sheet::Failed{longWords + " " + longWords}, {}, longWords},
        {"signed in", "work", Sheet::SignedIn{Identity{std::string("ada.lovelace.countess@analytical-engines.example"),
                                                        std::string("max"), {}}},
         {}, {}},
    };
    // What is cut, if anything.
    const auto cut = [](const QWidget& view) {
        // Returns the first text that doesn't fit, or an empty string when all do. Returning the
        // text itself lets a failure say which one was cut.
        for (const QWidget* shown : view.findChildren<QWidget*>()) {
            const auto* label = qobject_cast<const QLabel*>(shown);
            const auto* text = qobject_cast<const QTextEdit*>(shown);
            if ((!label && !text) || !shown->isVisibleTo(&view)) continue;
            const QString said = label ? label->text() : text->toPlainText();
            if (said.isEmpty()) continue;
            // A wrapping label needs more height the narrower it is, so it is asked for the height
            // at its present width; other widgets give their size hint.
            const int needed = shown->hasHeightForWidth() ? shown->heightForWidth(shown->width())
                                                          : shown->sizeHint().height();
            // Two ways to be cut: the widget is lower than its text needs, or its bottom edge lies
            // below the sheet's. The edge is mapped into the sheet's coordinates because the
            // widget may sit in nested containers: a bottom at 340 in a sheet 320 high counts as
            // cut.
            if (shown->height() < needed || shown->mapTo(&view, QPoint(0, shown->height())).y() > view.height())
                return said;
        }
        return QString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        // The dependencies are built in a lambda called on the spot, because the long program path
        // and home have to be in place before the model is made. They lengthen the command shown
        // as the profile's usage.
        auto m = std::make_unique<Sheet>(Sheet::Purpose::add(), [&] {
            auto d = deps();
            d.executable = "/home/someone/Applications/Zumbrel.app/Contents/Helpers/zumbrel";
            d.home = "/tmp/zumbrel-e2e-DGC3l5/home";
            return d;
        }());
        m->setName(c.name);
        auto view = sheet(*m);
        view->show();
        ProfileSheetStandIn::show(*m, c.phase, c.output, c.note);
        // The layout settles over several turns of the event loop, so the sheet gets up to two
        // seconds to grow. The width check after it makes sure the room came from height and not
        // from a wider sheet.
        EXPECT_TRUE(spinUntil([&] { return cut(*view).isEmpty(); }, 2s)) << cut(*view).toStdString();
        EXPECT_EQ(view->width(), AddProfileSheet::sheetWidth);
    }
}

// The name reads as one word with its tool's prefix: between the prefix's dash and the name's
// first letter lies the same blank as in "claude-work" written in one piece, give or take a pixel.
TEST_F(AddProfileSheetTest, TheNameFollowsItsPrefixWithoutAGap) {
    // The blank columns between the last ink left of `split` and the first ink from it on.
    const auto blank = [](const QImage& image, QRect band, int split) {
        // Takes the band's top left pixel as the background, so that corner has to be free of ink.
        const QColor ground = image.pixelColor(band.left(), band.top());
        const auto inked = [&](int x) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                // Sums the differences of the three channels, so faint smoothing at a letter's
                // edge isn't taken for ink: on white, a grey of 230 differs by 75 and is passed
                // over, while 220 differs by 105 and counts.
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) > 90)
                    return true;
            }
            return false;
        };
        // Walks outwards from the split in both directions and stops at the band's edges if it
        // meets no ink. With the last ink on the left in column 40 and the first on the right in
        // column 43, the result is 43 - 40 - 1 = 2 blank columns.
        int before = split - 1;
        while (before > band.left() && !inked(before)) --before;
        int after = split;
        while (after < band.right() && !inked(after)) ++after;
        return after - before - 1;
    };
    auto m = model();
    m->setName("work");
    auto view = sheet(*m);
    view->show();
    ASSERT_TRUE(spinUntil([&] { return view->nameField()->isVisible(); }));
    QWidget* entry = view->nameField()->parentWidget();
    const QImage drawn = entry->grab().toImage();
    const QRect field = view->nameField()->geometry();
    // The split is the field's left edge, with the prefix on one side and the typed name on the
    // other. The band starts at column 10 and ends just before the field's last column, so what is
    // drawn at those outer edges isn't measured.
    const int inSheet = blank(drawn, QRect(10, field.top(), field.right() - 10, field.height()), field.left());

    // The reference has to use the field's own font, since the gap depends on it; black on white
    // gives the ink test a clear contrast.
    QLabel whole(QStringLiteral("claude-work"));
    whole.setFont(view->nameField()->font());
    whole.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; }"));
    whole.adjustSize();
    const QImage reference = whole.grab().toImage();
    // The width of "claude-" in this font tells where the name begins in the one-piece text, which
    // makes it the counterpart of the field's left edge.
    const int dash = QFontMetrics(whole.font()).horizontalAdvance(QStringLiteral("claude-"));
    const int inOnePiece =
        blank(reference, QRect(0, 0, reference.width(), reference.height()), whole.contentsRect().left() + dash);
    EXPECT_LE(std::abs(inSheet - inOnePiece), 1) << inSheet << " blank columns in the sheet, " << inOnePiece
                                                 << " in one piece";
}

TEST_F(AddProfileSheetTest, CheckAgainIsOffWhileACheckRuns) {
    auto m = model();
    auto view = sheet(*m);
    ProfileSheetStandIn::show(*m, Sheet::TerminalTimedOut{});
    EXPECT_TRUE(view->checkAgainButton()->isEnabled());
    // While a check runs both buttons have to be off, so that a second click can't start another
    // check beside it.
    ProfileSheetStandIn::checking(*m, true);
    EXPECT_FALSE(view->checkAgainButton()->isEnabled());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
}

// Once the wait for the terminal's login has run out, Check Again asks the tool itself. An account
// this profile can take is signed in; one it can't is not said anywhere in the sheet, which goes on
// waiting: the login's own result tells what went wrong when it comes.
TEST_F(AddProfileSheetTest, CheckAgainSignsInWhatTheProfileCanTakeAndSaysNothingOfTheRest) {
    ProfileTestHome::Tool tool;
    // The fake login writes its shell's process number and then sleeps, so the sign-in is still
    // open when the test switches to the terminal.
    tool.login = R"(echo $$ > "$FAKE_STATE/login.pid"; sleep 30)";
    home.tools(tool);
    stored("taken");
    // Gives the stored profile the e-mail that the first case's tool reports, which makes that
    // account one the new profile can't take.
    home.edit("claude-taken", [](Profile& p) { p.account = Account("bob@example.com", std::nullopt); });
    struct Case {
        const char* name;
        const char* status;
        bool signsIn;
    };
    const std::vector<Case> cases = {
        {"an account of another profile", R"({"loggedIn":true,"email":"bob@example.com","subscriptionType":"pro"})",
         false},
        {"a new account", R"({"loggedIn":true,"email":"ada@example.com","subscriptionType":"max"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fake time is shared by the sheet's timers, its clock and the test, so ten minutes
        // pass in a single call. Each case gets its own, starting afresh.
        const auto time = std::make_shared<FakeSheetTime>();
        auto d = deps();
        d.timer = [time] { return std::make_unique<FakeSheetTimer>(time); };
        d.bootNow = [time] { return time->now; };
        Sheet m(Sheet::Purpose::add(), d);
        auto view = sheet(m);
        view->show();
        emit view->nameField()->textEdited("work");
        const auto pidFile = home.state() / "login.pid";
        // Without this the second case would find the first one's file and go on before its own
        // login had started.
        std::filesystem::remove(pidFile);
        view->primaryButton()->click();
        // The file exists before the shell has written its number into it.
        ASSERT_TRUE(spinUntil([&] {
            return std::filesystem::exists(pidFile) && testing::readFile(pidFile).ends_with('\n');
        }));
        ASSERT_TRUE(view->terminalButton()->isVisible());
        view->terminalButton()->click();
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Sheet::Terminal>(m.phase()); }));
        // Matches the 600 s in `deps`, so the terminal wait ends here and the sheet offers Check
        // Again without any real waiting.
        time->advance(600s);
        ASSERT_TRUE(view->checkAgainButton()->isVisible());
        ASSERT_EQ(view->statusTitle(), "Still not signed in");

        // Written into the new profile's own folder, this is the login state the fake tool has for
        // it when Check Again asks.
        testing::writeFile(home.paths().profiles() / "claude" / "work" / "signed-in", c.status);
        view->checkAgainButton()->click();
        ASSERT_TRUE(spinUntil([&] { return !m.isChecking(); }));
        if (c.signsIn) {
            EXPECT_EQ(view->statusTitle(), "Signed in");
            EXPECT_TRUE(view->statusDetail().startsWith("ada@example.com")) << view->statusDetail().toStdString();
        } else {
            EXPECT_EQ(view->statusTitle().toStdString(), onThisSystem("Waiting for the login in Terminal…",
                                                                      "Waiting for the login in the terminal…"));
            EXPECT_FALSE(view->checkAgainButton()->isVisible());
            EXPECT_FALSE(view->noteLabel()->isVisible());
            // Searches the labels on screen for the other account and its profile, so a leak is
            // found wherever it appears. Hidden labels are passed over since nobody can read them.
            for (const QLabel* label : view->findChildren<QLabel*>()) {
                if (!label->isVisible()) continue;
                EXPECT_FALSE(label->text().contains("bob@example.com")) << label->text().toStdString();
                EXPECT_FALSE(label->text().contains("claude-taken")) << label->text().toStdString();
            }
        }
        // Cancelling gives up the unfinished profile, even after the account was found signed in.
        // The next case can then use the name "work" again.
        view->cancelButton()->click();
        ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Sheet::Done>(m.phase()); }));
        EXPECT_FALSE(home.stored("claude-work"));
    }
}

TEST_F(AddProfileSheetTest, EscapeAndTheCloseButtonCancelAndTheSheetStaysUntilDone) {
    struct Case {
        std::string label;
        std::function<void(AddProfileSheet&)> act;
    };
    const std::vector<Case> cases = {
        {"escape", [](AddProfileSheet& view) { press(view, Qt::Key_Escape); }},
        {"close button",
         [](AddProfileSheet& view) {
             QCloseEvent close;
             QCoreApplication::sendEvent(&view, &close);
             // A Qt event starts out accepted, so a refusal here shows that the sheet itself
             // turned the close down and cancels instead.
             EXPECT_FALSE(close.isAccepted());
         }},
        {"cancel", [](AddProfileSheet& view) { view.cancelButton()->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        closes = 0;
        auto m = model();
        auto view = sheet(*m);
        view->show();
        ProfileSheetStandIn::show(*m, Sheet::TerminalTimedOut{});
        c.act(*view);
        ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
        EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::Done{}));
        // The callback merely counts here, and the sheet is still on screen after it: in this case
        // taking the sheet away is left to whoever gets the callback.
        EXPECT_TRUE(view->isVisible());
    }
}

// Quitting the app while an account is being added: the quit is held back while the sheet does
// what Cancel does (the login tool ends, the new profile is given up), then the sheet goes.
TEST_F(AddProfileSheetTest, AQuitEndsTheSignInAsCancelDoesThenTheSheetGoes) {
    ProfileTestHome::Tool tool;
    tool.login = R"(echo $$ > "$FAKE_STATE/login.pid"; sleep 30)";
    home.tools(tool);
    // The application's quit, as the event loop hands it to the application object.
    const auto applicationQuit = [] {
        // The event is accepted when created, so a false result means that something held the quit
        // back.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        return quit.isAccepted();
    };
    struct Way {
        const char* name;
        std::function<bool(AddProfileSheet&)> quit;  // whether the quit went through at once
    };
    const std::vector<Way> ways = {
        {"the application's quit", [&](AddProfileSheet&) { return applicationQuit(); }},
        {"the Quit keys in the sheet",
         [&](AddProfileSheet& view) {
             // Starts as true so that keys which trigger nothing fail the test, just like a quit
             // that goes through at once.
             bool accepted = true;
             QuitKeys keys([&] { accepted = applicationQuit(); });
             // Qt reports the Command key as ControlModifier on macOS, so the same event stands
             // for the quit keys there and on other systems.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
             QCoreApplication::sendEvent(view.nameField(), &press);
             return accepted;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The counter runs on from one way of quitting to the next, so each round compares with
        // its own starting value.
        const int closed = closes;
        auto m = model();
        auto view = sheet(*m);
        view->show();
        emit view->nameField()->textEdited("work");
        view->primaryButton()->click();
        const auto pidFile = home.state() / "login.pid";
        // The file exists before the shell has written its number into it.
        ASSERT_TRUE(
            spinUntil([&] { return std::filesystem::exists(pidFile) && testing::readFile(pidFile).ends_with('\n'); }));
        // The profile is stored while the login is still running, so the quit has something to
        // take back; the checks further down expect both its record and its folder to be gone.
        ASSERT_TRUE(home.stored("claude-work"));
        const pid_t login = std::stoi(testing::readFile(pidFile));
        // Removed once read, so that the next round waits for its own login's number.
        std::filesystem::remove(pidFile);

        EXPECT_FALSE(way.quit(*view)) << "held back until the sheet has gone";
        ASSERT_TRUE(spinUntil([&] { return closes == closed + 1; }));
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::Done{}));
        EXPECT_FALSE(home.stored("claude-work"));
        EXPECT_FALSE(std::filesystem::exists(home.paths().profiles() / "claude" / "work"));
        // Signal 0 sends nothing and just asks whether the process exists. The five seconds are
        // far shorter than the tool's sleep of 30, so the process has to have been ended and can't
        // simply have run out.
        EXPECT_TRUE(spinUntil([&] { return ::kill(login, 0) != 0; }, 5s)) << "the login tool still runs";
    }
}

TEST_F(AddProfileSheetTest, ReturnRunsTheEnabledPrimaryActionOnce) {
    auto m = model(stored("work"));
    auto view = sheet(*m);
    // A sign-in again whose lock is busy elsewhere fails at once: one press, one attempt.
    auto other = OperationLock::accountNow(ProfileID("claude-work"), home.paths());
    press(*view, Qt::Key_Enter);
    EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::Failed{
                              "Something else is working on claude-work right now. Try again in a moment."}));
    // The lock is still held by `other`, so a second attempt started by Return would show up as a
    // failure. The phase staying at signed in proves that none was made.
    ProfileSheetStandIn::show(*m, Sheet::SignedIn{});
    press(*view, Qt::Key_Return);
    EXPECT_EQ(m->phase(), Sheet::Phase(Sheet::SignedIn{}));
}

TEST_F(AddProfileSheetTest, ASheetGoneBeforeItsEndCancelsOnce) {
    auto m = model();
    auto view = sheet(*m);
    ProfileSheetStandIn::show(*m, Sheet::TerminalTimedOut{});
    // Destroying the sheet before its end has to cancel the model, which reaches Done by itself a
    // little later.
    view.reset();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<Sheet::Done>(m->phase()); }));
    // The callback must not run for a sheet that no longer exists, although its cancel has
    // finished.
    EXPECT_EQ(closes, 0);
    // The address once, without the tool's own words around it.
    EXPECT_EQ(AddProfileSheet::link(std::string("see https://x.example/a\n")),
              std::string("If no browser opened, visit:\nhttps://x.example/a"));
    EXPECT_EQ(AddProfileSheet::link(std::string("If the browser didn't open, visit: https://x.example/a?b=c")),
              std::string("If no browser opened, visit:\nhttps://x.example/a?b=c"));
    // A plain http address on the local machine isn't offered as a link, so the sheet keeps its
    // usual hint.
    EXPECT_EQ(AddProfileSheet::link(std::string("http://localhost:1455")), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
