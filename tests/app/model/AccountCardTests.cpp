/*
 * Checks the texts, figures and choices behind an account's card without drawing anything. Most
 * tests build a healthy account with `account()`, change the few inputs a case is about, and
 * compare what the `AccountCard` functions return. The small rules for rate text, reason detail,
 * projection and window choice are tested by themselves first, then `shown()`, whose result brings
 * them together. Times are offsets from one constant instant, so no result depends on when the
 * tests run. Only the decimal comma test touches process-wide state, and it puts that back before
 * it can skip or finish.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <clocale>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/model/AccountCard.hpp"
#include "app/model/Percent.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using AccountCard::Inputs;
using AccountCard::LaunchMenuEntry;
using AccountCard::Projection;
using AccountCard::ReasonLine;
using AccountCard::Shown;
using Tier = Scorer::Scored::Tier;

// 20000 days after the clock's epoch: fixed, so a reset "in 2h" is exactly two hours away, and far
// enough from zero that subtracting minutes stays positive.
const Time now = Time{} + std::chrono::hours(24 * 20000);

// With the defaults the window is short, belongs to no group and has no reset. Without a reset
// there is nothing to project to, so projection cases must pass one.
LimitWindow window(std::string id, double used, std::optional<Time> resetsAt = std::nullopt,
                   LimitWindow::Kind kind = LimitWindow::Kind::shortWindow,
                   std::optional<std::string> group = std::nullopt) {
    LimitWindow w;
    w.id = std::move(id);
    w.label = w.id;
    w.group = std::move(group);
    w.usedFraction = used;
    w.resetsAt = resetsAt;
    w.kind = kind;
    return w;
}

// The ranking's own group stays unset even when the scoring window has one; a test that needs
// tiles limited to a group must set `group` on the result. The profile ID matches the one in
// `account()`.
Scorer::Scored scored(Tier tier, std::optional<double> score, std::string reason,
                      std::optional<LimitWindow> scoring = std::nullopt) {
    Scorer::Scored s;
    s.profileID = ProfileID("claude-work");
    s.tier = tier;
    s.score = score;
    s.scoringWindow = std::move(scoring);
    s.reason = std::move(reason);
    return s;
}

// An active Claude account with a session and a weekly window and a plan, polled a minute ago.
Inputs account() {
    Inputs inputs;
    inputs.profile.id = ProfileID("claude-work");
    inputs.profile.provider = Provider::claude;
    inputs.profile.name = "Work";
    inputs.profile.state = ProfileState::active;
    UsageSnapshot snapshot;
    snapshot.profileID = inputs.profile.id;
    snapshot.fetchedAt = now - 1min;
    // The raw plan name; the card is expected to show it as "Max 5x".
    snapshot.identity = Identity{"ann@example.com", "max_5x", std::nullopt};
    // The session comes first on purpose: the card leads with the long window, so a choice that
    // merely took the first one would fail. With 0.25 used and two hours to go, the week also
    // gives round figures for the projection.
    snapshot.windows = {window("session", 0.3, now + 2h),
                        window("week", 0.25, now + 2h, LimitWindow::Kind::longWindow)};
    inputs.snapshot = snapshot;
    inputs.status = UsageStatus{UsageStatus::Ok{}};
    inputs.now = now;
    return inputs;
}

TEST(AccountCardTexts, RateTextHasOneDecimalOrSaysBestHeadroom) {
    struct Row {
        std::optional<double> score;
        const char* text;
    };
    // Without a score there is no rate to print, so words stand in. A whole number still gets its
    // decimal, and 0.06 rounds up to 0.1 instead of vanishing.
    const Row rows[] = {
        {std::nullopt, "best headroom"},
        {3.24, "3.2%/h at risk"},
        {3.25, "3.2%/h at risk"},  // an exact half goes to the even digit, as "%.1f" writes it
        {12, "12.0%/h at risk"},
        {0.06, "0.1%/h at risk"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AccountCard::rateText(scored(Tier::aboveFloor, row.score, "")), QString::fromUtf8(row.text))
            << row.text;
    // The bare figure, for use without the words "at risk".
    EXPECT_EQ(AccountCard::rateFigure(3.24), QStringLiteral("3.2%/h"));
}

// A C library locale whose decimal mark is a comma: an installed one, else one made for the test
// (a definition of numbers alone) in `folder`, found through LOCPATH. None when neither can be had.
std::optional<std::string> decimalCommaLocale(const QString& folder) {
    // Asking has a side effect: when `setlocale` succeeds, the locale stays in force for the whole
    // process. A true answer therefore leaves the comma locale active, which the caller relies on,
    // and restoring the old one is the caller's job.
    const auto hasComma = [](const char* name) {
        return std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point == std::string(",");
    };
    // Installed locales are tried first, since they need no outside tool. The same locale may be
    // listed under either spelling of its encoding.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"})
        if (hasComma(name)) return name;
    const QString definition = folder + QStringLiteral("/comma");
    QFile file(definition);
    if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
    file.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    // Closing flushes the definition to disk, so that localedef, a separate process, reads all of
    // it.
    file.close();
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    // Without the other categories it warns and exits with 1, having written what it was given.
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), definition,
                                                  QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                  folder + QStringLiteral("/xx_XX.UTF-8")});
    // Gives up if the tool can't be started, crashes or takes over a minute. The exit code is
    // deliberately not looked at, because a usable locale can come with a 1.
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit) return std::nullopt;
    // Must be set before the next `setlocale`, which looks in this folder for the new locale. The
    // caller has saved the old value.
    qputenv("LOCPATH", folder.toUtf8());
    // Trying the locale is the real proof that localedef wrote something usable, and it also makes
    // it the active one.
    if (hasComma("xx_XX.UTF-8")) return "xx_XX.UTF-8";
    return std::nullopt;
}

// The application takes the C library's locale from the environment, where many write "3,2"; and
// Qt's default locale may be set to the user's.
TEST(AccountCardTexts, RateTextKeepsItsPointUnderADecimalCommaLocale) {
    // The default `QLocale` is shared by the whole process, so it is kept and put back before the
    // C library half of the test begins.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A non-fatal check, so that a failure still reaches the line that restores the default.
    EXPECT_EQ(AccountCard::rateText(scored(Tier::aboveFloor, 3.24, "")), QStringLiteral("3.2%/h at risk"));
    QLocale::setDefault(before);

    // Has to outlive the call to `rateText`, as the locale made for the test lives in it. Its
    // validity is asserted before the C locale or the environment is changed, so an early return
    // leaves neither altered.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A null name only asks for the current locale. The answer is copied because a later
    // `setlocale` may overwrite the string it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray savedPath = qgetenv("LOCPATH");
    const std::optional<std::string> comma = decimalCommaLocale(folder.path());
    // Taken while the comma locale is active but compared only after everything is restored, so
    // neither a failure nor a skip leaks the locale into later tests.
    const QString text = AccountCard::rateText(scored(Tier::aboveFloor, 3.24, ""));
    std::setlocale(LC_NUMERIC, saved.c_str());
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being set to "".
    if (savedPath.isNull()) qunsetenv("LOCPATH");
    else qputenv("LOCPATH", savedPath);
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be had";
    EXPECT_EQ(text, QStringLiteral("3.2%/h at risk")) << *comma;
}

// The reason loses its prefix up to the colon, the rest is trimmed, and a single " → " turns into
// parentheses: "x: a → b" leaves "a → b", then "a (b)".
TEST(AccountCardTexts, DetailKeepsWhatFollowsTheFirstColon) {
    struct Row {
        const char* reason;
        const char* shown;
    };
    // When nothing but blanks follows the colon, the whole reason comes back untouched, blanks
    // included, so a non-empty reason never turns into an empty line.
    const Row rows[] = {
        {"x: a → b", "a (b)"},
        {"x: a", "a"},
        {"no colon here", "no colon here"},
        {"x:", "x:"},
        {"x: \t ", "x: \t "},
        {"", ""},
        {"claude-work: 75% session left, resets in 3h → 3.2%/h at risk",
         "75% session left, resets in 3h (3.2%/h at risk)"},
        {"x: a → b → c", "a → b → c"},            // more than one arrow: as it is
        {"x: a→b", "a→b"},                        // the arrow needs its spaces
        {"x:\ta → b\t", "a (b)"},                 // tabs trimmed too
        {"x: a: b", "a: b"},                      // only the first colon splits
        {":x: a", "a"},                           // a leading colon makes no empty first part
        {"x::a", ":a"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AccountCard::detail(QString::fromUtf8(row.reason)), QString::fromUtf8(row.shown)) << row.reason;
}

TEST(AccountCardTexts, ReportAndBarLabels) {
    EXPECT_EQ(AccountCard::reportText(ProfileID("claude-work")), "Couldn't check claude-work (usage unavailable)");
    // 87.5 left rounds up to 88, and 12.5 used up to 13.
    EXPECT_EQ(percent::left(0.125), 88);
    // Together with the 88 above this makes 101: each figure is rounded by itself, and neither may
    // be derived as 100 minus the other.
    EXPECT_EQ(AccountCard::usedLabel(0.125), QStringLiteral("13 percent used"));
}

// The limit is inclusive: 0.9 used is critical and 0.89 is not. A share beyond the limit, such as
// 1.3, counts as critical too.
TEST(AccountCardTexts, AWindowIsCriticalWithATenthOrLessLeft) {
    struct Row {
        double used;
        bool critical;
    };
    const Row rows[] = {{0.9, true}, {0.89, false}, {0.95, true}, {1, true}, {1.3, true}, {0.5, false}, {0, false}};
    for (const Row& row : rows) EXPECT_EQ(AccountCard::isCritical(row.used), row.critical) << row.used;
}

// The rate is in percent per hour while shares are fractions: 5%/h for 2h spends 0.1, and of the
// 0.75 left 0.65 remains. At 30%/h for 3h the product is 0.9, but only 0.6 is left, so 0.6 is
// spent and nothing remains.
TEST(AccountCardProjection, SpendsAtTheRateUntilTheResetCappedAtWhatIsLeft) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        double used;
        std::optional<double> rate;
        std::optional<Time> resetsAt;
        std::optional<Projection> projection;
    };
    // A projection needs a rate above zero and a reset later than `now`; otherwise there is none
    // at all. An overused window is different: it does have a projection, of zero spent and zero
    // left, because the stored share is clamped to between 0 and 1 first.
    const Row rows[] = {
        {"a tenth spent, two thirds left over", 0.25, 5, now + 2h, Projection{0.1, 0.65}},
        {"exactly what is left", 0.4, 20, now + 3h, Projection{0.6, 0}},
        {"more than is left, capped", 0.4, 30, now + 3h, Projection{0.6, 0}},
        {"no rate", 0.25, std::nullopt, now + 2h, std::nullopt},
        {"a rate of 0", 0.25, 0, now + 2h, std::nullopt},
        {"a negative rate", 0.25, -3, now + 2h, std::nullopt},
        {"a rate that is not a number", 0.25, nan, now + 2h, std::nullopt},
        {"no reset", 0.25, 5, std::nullopt, std::nullopt},
        {"a reset now", 0.25, 5, now, std::nullopt},
        {"a reset past", 0.25, 5, now - 1min, std::nullopt},
        {"a stored share beyond the limit leaves nothing", 1.3, 5, now + 2h, Projection{0, 0}},
        {"a negative stored share counts as nothing used", -0.5, 5, now + 2h, Projection{0.1, 0.9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto result = AccountCard::projection(window("w", row.used, row.resetsAt), row.rate, now);
        // Fatal, because going on with one side empty would read a projection that isn't there.
        ASSERT_EQ(result.has_value(), row.projection.has_value());
        if (!result) continue;
        EXPECT_NEAR(result->burn, row.projection->burn, 1e-12);
        EXPECT_NEAR(result->leftover, row.projection->leftover, 1e-12);
        // Checked apart from the tolerance above, which would let through a tiny negative
        // remainder from floating-point subtraction, as in 1 - 0.4 - 0.6.
        EXPECT_GE(result->leftover, 0);
    }
}

TEST(AccountCardProjection, CaptionSaysWhatIsLeftOverOrThatItRunsOut) {
    // The amount burnt is held at 0.1 throughout, so only the leftover decides the wording.
    const auto caption = [](double leftover) { return AccountCard::projectionCaption(Projection{0.1, leftover}); };
    EXPECT_EQ(caption(0.65).text(), QStringLiteral("At this pace you'll leave ~65% unused at reset"));
    EXPECT_EQ(caption(0.65).strong, QStringLiteral("~65% unused"));
    EXPECT_FALSE(caption(0.65).runsOut);
    EXPECT_EQ(caption(0.125).strong, QStringLiteral("~13% unused"));
    EXPECT_EQ(caption(0.0051).strong, QStringLiteral("~1% unused"));
    // The turning point is half a percent, inclusive: exactly 0.005 already reads as running out,
    // although 0.5 would round up to 1, while 0.0051 above still promises "~1% unused".
    for (const double leftover : {0.0, 0.005}) {
        EXPECT_EQ(caption(leftover).text(), QStringLiteral("At this pace you'll run out before reset")) << leftover;
        EXPECT_EQ(caption(leftover).strong, QStringLiteral("run out before reset"));
        EXPECT_TRUE(caption(leftover).runsOut);
    }
}

TEST(AccountCardWindows, HeroIsTheScoredWindowAndTilesTheScoredGroupsOthers) {
    Inputs inputs = account();
    // Without a ranking, the snapshot's long window leads and the session is a tile.
    EXPECT_EQ(AccountCard::heroWindow(inputs)->id, "week");
    // Fatal, so the index below is never applied to an empty list.
    ASSERT_EQ(AccountCard::otherWindows(inputs).size(), 1u);
    EXPECT_EQ(AccountCard::otherWindows(inputs)[0].id, "session");

    // Ranked on the group Opus: only Opus's other windows; one without a group goes too.
    inputs.snapshot->windows = {
        window("opus-week", 0.5, now + 50h, LimitWindow::Kind::longWindow, "Opus"),
        window("opus-day", 0.2, now + 5h, LimitWindow::Kind::shortWindow, "Opus"),
        window("sonnet-day", 0.1, now + 5h, LimitWindow::Kind::shortWindow, "Sonnet"),
        window("plain", 0.1, now + 5h),
        window("opus-hour", 0.9, now + 1h, LimitWindow::Kind::shortWindow, "Opus"),
    };
    // The scoring window is a copy of the snapshot's, so the card has to recognise it in the
    // snapshot to keep the hero out of the tiles.
    inputs.scored = scored(Tier::aboveFloor, 1, "x: y", inputs.snapshot->windows[0]);
    inputs.scored->group = "Opus";
    EXPECT_EQ(AccountCard::heroWindow(inputs)->id, "opus-week");
    std::vector<std::string> tiles;
    // Collecting the IDs checks the order as well as the selection: tiles keep the order of the
    // snapshot.
    for (const LimitWindow& w : AccountCard::otherWindows(inputs)) tiles.push_back(w.id);
    EXPECT_EQ(tiles, (std::vector<std::string>{"opus-day", "opus-hour"}));

    // The scorer's window wins over the snapshot's own choice.
    inputs.scored->group.reset();
    // "plain" is a short window, yet it leads over the long one because it was scored. With the
    // ranking's group gone, no window is filtered out: five minus the hero leaves four tiles,
    // whatever their groups.
    inputs.scored->scoringWindow = inputs.snapshot->windows[3];
    EXPECT_EQ(AccountCard::heroWindow(inputs)->id, "plain");
    EXPECT_EQ(AccountCard::otherWindows(inputs).size(), 4u);

    // With neither a snapshot nor a ranking there is no source for a window, and both functions
    // must answer with nothing.
    inputs.snapshot.reset();
    inputs.scored.reset();
    EXPECT_FALSE(AccountCard::heroWindow(inputs));
    EXPECT_TRUE(AccountCard::otherWindows(inputs).empty());
}

// What the card shows in each state of an account.
TEST(AccountCardShown, FollowsTheStateOfTheAccount) {
    // These two statuses are captured by reference in the rows' lambdas, so they must stay alive
    // until the loop has run.
    const UsageStatus unavailable{UsageStatus::Unavailable{"timed out", std::nullopt}};
    const UsageStatus apiKey{UsageStatus::ApiKey{"ANTHROPIC_API_KEY"}};
    // Clears the windows but keeps the snapshot, so the identity and its plan survive. It needs a
    // snapshot to be present.
    const auto noWindows = [](Inputs& i) { i.snapshot->windows.clear(); };
    // A null `emptyText` leaves the text unchecked, whereas "" demands that it be empty.
    struct Row {
        const char* state;
        std::function<void(Inputs&)> change;
        Shown::Usage usage;
        const char* emptyText;  // for the empty text
        bool reportLink;
        bool reason;
        bool failure;
        bool plan;
        bool launch;
    };
    // Drift outranks everything measured: even with fresh windows it hides the usage and the plan
    // and turns launching off. Otherwise windows win over the status, so a stale, logged out or
    // key-billing account keeps its hero, and the status decides only when there are none.
    // Launching is also off while the profile is pending or being removed, but not when it is
    // logged out or unavailable.
    const std::vector<Row> rows = {
        {"drifted, with fresh windows", [](Inputs& i) { i.drift = Account{"bob@example.com", std::nullopt}; },
         Shown::Usage::emptyText,
         "This profile's folder is now signed in as bob@example.com. Log it back in from Settings → Profiles "
         "(Log In Again). To switch accounts, use `zumbrel claude --continue` instead of /login.",
         false, false, false, false, false},
        {"drifted and pinned",
         [](Inputs& i) {
             i.drift = Account{"bob@example.com", std::nullopt};
             // A pin keeps the reason line even though the drift hides the usage; the plain
             // drifted row has no such line.
             i.isPinned = true;
         },
         Shown::Usage::emptyText, nullptr, false, true, false, false, false},
        {"drifted and pending",
         [](Inputs& i) {
             i.drift = Account{"bob@example.com", std::nullopt};
             // Not having logged in yet explains more than the drift does, so its text replaces
             // the one about the other account.
             i.profile.state = ProfileState::pending;
         },
         Shown::Usage::emptyText, "Not logged in yet.", false, false, false, false, false},
        {"drifted while billing a key",
         [&](Inputs& i) {
             i.drift = Account{"bob@example.com", std::nullopt};
             // Drift also wins over the key: the usage is the empty text here, not the `apiKey`
             // kind that the same status gives below without drift.
             i.status = apiKey;
         },
         Shown::Usage::emptyText, nullptr, false, false, false, false, false},
        {"a window, ok", [](Inputs&) {}, Shown::Usage::hero, nullptr, false, true, false, true, true},
        {"a window, stale", [](Inputs& i) { i.status = UsageStatus{UsageStatus::Stale{}}; }, Shown::Usage::hero,
         nullptr, false, true, false, true, true},
        {"a window, needs a refresh", [](Inputs& i) { i.status = UsageStatus{UsageStatus::NeedsRefresh{}}; },
         Shown::Usage::hero, nullptr, false, true, false, true, true},
        {"a window, logged out", [](Inputs& i) { i.status = UsageStatus{UsageStatus::LoggedOut{}}; },
         Shown::Usage::hero, nullptr, false, true, false, true, true},
        {"a window, no status", [](Inputs& i) { i.status.reset(); }, Shown::Usage::hero, nullptr, false, true, false,
         true, true},
        {"a window kept from an earlier poll, unavailable now", [&](Inputs& i) { i.status = unavailable; },
         Shown::Usage::hero, nullptr, false, true, true, true, true},
        {"a window, billing a key", [&](Inputs& i) { i.status = apiKey; }, Shown::Usage::hero, nullptr, false, true,
         false, false, true},
        {"no window, pending",
         [&](Inputs& i) {
             // The plan is still shown in this row, since it comes from the identity and not from
             // the windows.
             noWindows(i);
             i.profile.state = ProfileState::pending;
         },
         Shown::Usage::emptyText, "Not logged in yet.", false, false, false, true, false},
        {"no window, billing a key",
         [&](Inputs& i) {
             noWindows(i);
             i.status = apiKey;
         },
         Shown::Usage::apiKey, "", false, false, false, false, true},
        {"no window, unavailable",
         [&](Inputs& i) {
             noWindows(i);
             // The same status that adds a failure line beside kept windows becomes the main text
             // here, with the report link and no separate failure line.
             i.status = unavailable;
         },
         Shown::Usage::emptyText, "Usage unavailable: timed out", true, false, false, true, true},
        {"no window, logged out",
         [&](Inputs& i) {
             noWindows(i);
             i.status = UsageStatus{UsageStatus::LoggedOut{}};
         },
         Shown::Usage::emptyText, "Logged out. Log in again from Settings.", false, false, false, true, true},
        {"no snapshot",
         [](Inputs& i) {
             // Taking the snapshot away removes the identity as well, so no plan can be shown,
             // unlike the row with a snapshot but no windows.
             i.snapshot.reset();
             i.status.reset();
         },
         Shown::Usage::emptyText, "No usage data yet.", false, false, false, false, true},
        {"a snapshot without windows", noWindows, Shown::Usage::emptyText, "No limits reported.", false, false, false,
         true, true},
        {"being removed", [](Inputs& i) { i.profile.state = ProfileState::removing; }, Shown::Usage::hero, nullptr,
         false, true, false, true, false},
        {"refreshing", [](Inputs& i) { i.isRefreshing = true; }, Shown::Usage::hero, nullptr, false, true, false, true,
         true},
        {"a plan without a name", [](Inputs& i) { i.snapshot->identity->plan = ""; }, Shown::Usage::hero, nullptr,
         false, true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // Built anew for each row, so one row's change can't carry over into the next.
        Inputs inputs = account();
        // The account has no ranking or pin of its own, so without this there would be no reason
        // line to see. It is set before the row's change, so a row expecting none shows that the
        // state suppresses it.
        inputs.exclusion = "a reason";
        row.change(inputs);
        const Shown shown = AccountCard::shown(inputs);
        EXPECT_EQ(shown.usage, row.usage);
        EXPECT_EQ(shown.hero.has_value(), row.usage == Shown::Usage::hero);
        // The account has two windows, so a hero leaves exactly one tile; without a hero no tiles
        // appear either.
        EXPECT_EQ(shown.tiles.size(), row.usage == Shown::Usage::hero ? 1u : 0u);
        if (row.emptyText != nullptr) {
            EXPECT_EQ(shown.emptyText, QString::fromUtf8(row.emptyText));
        }
        EXPECT_EQ(shown.reportLink, row.reportLink);
        EXPECT_EQ(shown.reason.has_value(), row.reason);
        EXPECT_EQ(shown.failure.has_value(), row.failure);
        if (row.failure) {
            // "timed out" comes from the shared `unavailable` status, the only one used in rows
            // that expect a failure.
            EXPECT_EQ(shown.failure, QStringLiteral("Last check failed: timed out"));
        }
        EXPECT_EQ(shown.plan.has_value(), row.plan);
        if (row.plan) {
            EXPECT_EQ(shown.plan, QStringLiteral("Max 5x"));
        }
        EXPECT_EQ(shown.launchEnabled, row.launch);
    }
}

TEST(AccountCardShown, HeroCarriesItsRateAndProjection) {
    Inputs inputs = account();
    // Rates are keyed by window ID. The session's much higher rate is a decoy: the hero is the
    // week, so 5 must be picked.
    inputs.snapshot->burnRates = std::map<std::string, double>{{"week", 5}, {"session", 40}};
    Shown shown = AccountCard::shown(inputs);
    ASSERT_EQ(shown.hero->id, "week");
    EXPECT_EQ(shown.rate, 5);
    // Fatal, since the next lines read the projection's fields.
    ASSERT_TRUE(shown.projection);
    EXPECT_NEAR(shown.projection->burn, 0.1, 1e-12);
    EXPECT_NEAR(shown.projection->leftover, 0.65, 1e-12);

    // Now only the session has a rate. The hero must not borrow it, and without a rate there is no
    // projection.
    inputs.snapshot->burnRates = std::map<std::string, double>{{"session", 40}};
    shown = AccountCard::shown(inputs);
    EXPECT_FALSE(shown.rate);
    EXPECT_FALSE(shown.projection);
}

// A pin comes first and needs no numbers. After it a missing snapshot silences the line, then a
// tier below the floor outranks being the pick, and a plain exclusion speaks for an account that
// has no ranking.
TEST(AccountCardShown, ReasonLineSaysWhyAutoWouldOrWouldNotPickTheAccount) {
    // Equal to the ID in `account()`, so an `autoPick` of `self` means this very account.
    const ProfileID self("claude-work");
    const ProfileID other("claude-home");
    struct Row {
        const char* what;
        std::function<void(Inputs&)> change;
        std::optional<ReasonLine> reason;
    };
    // The last number of a `ReasonLine` equals the length of its opening words: 6 for "Pinned", 9
    // for "Auto pick", and 0 where the text is only a reason. Changing those words means changing
    // the number with them.
    const std::vector<Row> rows = {
        {"pinned, no pick", [](Inputs& i) { i.isPinned = true; },
         ReasonLine{ReasonLine::Kind::pinned, "Pinned · no auto pick right now · ", 6}},
        {"pinned, picked too",
         [&](Inputs& i) {
             i.isPinned = true;
             i.autoPick = self;
         },
         ReasonLine{ReasonLine::Kind::pinned, "Pinned · auto would pick this too · ", 6}},
        {"pinned, another picked, even without numbers",
         [&](Inputs& i) {
             i.isPinned = true;
             i.autoPick = other;
             // Removing the snapshot shows that the pinned line survives without usage data, while
             // the last row loses its exclusion the same way.
             i.snapshot.reset();
         },
         ReasonLine{ReasonLine::Kind::pinned, "Pinned · auto would pick claude-home · ", 6}},
        {"the pick, without a score",
         [&](Inputs& i) {
             // Without a score the middle part reads "best headroom", the same words `rateText`
             // uses; the "x: y" reason is ignored for the pick.
             i.scored = scored(Tier::aboveFloor, std::nullopt, "x: y");
             i.autoPick = self;
         },
         ReasonLine{ReasonLine::Kind::autoPick, "Auto pick · best headroom, most of any account", 9}},
        {"the pick, with a score",
         [&](Inputs& i) {
             i.scored = scored(Tier::aboveFloor, 3.24, "x: y");
             i.autoPick = self;
         },
         ReasonLine{ReasonLine::Kind::autoPick, "Auto pick · 3.2%/h at risk, most of any account", 9}},
        {"above the floor, not the pick",
         [&](Inputs& i) {
             // The reason is reworked as in the detail test: the part up to the colon goes, and
             // what follows the arrow moves into parentheses.
             i.scored = scored(Tier::aboveFloor, 1, "claude-work: 75% week left, resets in 2h → 1.0%/h at risk");
             i.autoPick = other;
         },
         ReasonLine{ReasonLine::Kind::notPicked, "75% week left, resets in 2h (1.0%/h at risk)", 0}},
        {"below the floor, though the pick",
         [&](Inputs& i) {
             // Being the pick does not help here: the tier decides, and the line says why the
             // account is passed over.
             i.scored = scored(Tier::belowFloor, 1, "claude-work: nearly empty");
             i.autoPick = self;
         },
         ReasonLine{ReasonLine::Kind::excluded, "nearly empty", 0}},
        {"exhausted", [](Inputs& i) { i.scored = scored(Tier::exhausted, std::nullopt, "claude-work: used up"); },
         ReasonLine{ReasonLine::Kind::excluded, "used up", 0}},
        {"excluded", [](Inputs& i) { i.exclusion = "logged out"; },
         ReasonLine{ReasonLine::Kind::excluded, "logged out", 0}},
        {"neither ranked nor excluded", [](Inputs&) {}, std::nullopt},
        {"an empty reason says nothing", [](Inputs& i) { i.scored = scored(Tier::belowFloor, 1, ""); }, std::nullopt},
        {"an empty exclusion says nothing", [](Inputs& i) { i.exclusion = ""; }, std::nullopt},
        {"excluded, without numbers",
         [](Inputs& i) {
             // This exclusion would make a line by itself, as the "excluded" row shows; the
             // missing snapshot is what hides it.
             i.exclusion = "no usage data yet";
             i.snapshot.reset();
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // No exclusion is preset here, so a line can come only from what the row changes.
        Inputs inputs = account();
        row.change(inputs);
        EXPECT_EQ(AccountCard::shown(inputs).reason, row.reason);
    }
}

TEST(AccountCardLaunchMenu, ListsProjectSubmenusWhenAnyProjectNamesTheAccount) {
    using E = LaunchMenuEntry;
    // The project entries come as a pair: launching in a project and copying for a project appear
    // or vanish together, while the other three stay in the same order.
    const std::vector<E> with = {E::launchInProject, E::launchInFolder, E::divider, E::copyLaunchCommand,
                                 E::copyForProject};
    const std::vector<E> without = {E::launchInFolder, E::divider, E::copyLaunchCommand};
    const auto entries = [](const Inputs& inputs) {
        const auto span = AccountCard::launchMenuEntries(inputs);
        // Copied into a vector so that it can be compared with the expected lists.
        return std::vector<E>(span.begin(), span.end());
    };
    Inputs inputs = account();
    EXPECT_EQ(entries(inputs), without);
    inputs.projects = {{"App", "/work/app"}};
    EXPECT_EQ(entries(inputs), with);
    // Emptied first, to show that a disallowed project by itself is enough to bring up the project
    // entries.
    inputs.projects.clear();
    inputs.disallowedProjects = {"Secret"};
    EXPECT_EQ(entries(inputs), with);
}

TEST(AccountCardLaunchMenu, DisallowedLineCountsAndNamesTheProjects) {
    Inputs inputs = account();
    // With nothing disallowed there is no line at all, not one that counts zero.
    EXPECT_FALSE(AccountCard::disallowedLine(inputs));

    inputs.disallowedProjects = {"A", "B"};
    // The noun follows the count, and the names are joined with a comma and a space in the order
    // given.
    EXPECT_EQ(AccountCard::disallowedLine(inputs),
              (AccountCard::DisallowedLine{false, "2 projects disallowed", "A, B"}));

    // With a project listed as well, the first field is expected to be true; above, with none, it
    // is false.
    inputs.projects = {{"App", "/work/app"}};
    // A name that looks like markup must come back exactly as written, neither escaped nor
    // stripped. A single name also checks the singular "project".
    inputs.disallowedProjects = {"<b>Client</b>"};
    EXPECT_EQ(AccountCard::disallowedLine(inputs),
              (AccountCard::DisallowedLine{true, "1 project disallowed", "<b>Client</b>"}));
}

}  // namespace
}  // namespace zumbrel
