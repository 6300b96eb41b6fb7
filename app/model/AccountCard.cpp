/*
 * Turns the Inputs of one account into Shown, the data its card displays. shown() leads: it picks
 * a hero window and derives the tiles, the burn rate and the projection from it, or falls back to
 * the API key state or an explaining text. The reason, failure, plan and launch fields are decided
 * after that, each by its own condition. Drift withholds the numbers, the plan and launching.
 */
#include "app/model/AccountCard.hpp"

#include <QtCore/QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/model/Percent.hpp"

namespace zumbrel::AccountCard {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The pointer aims into the optional passed in and is valid only as long as that optional lives
// and keeps its value.
const LimitWindow* windowOf(const std::optional<LimitWindow>& window) { return window ? &*window : nullptr; }

template <class Case>
const Case* statusIs(const Inputs& inputs) {
    // Null both when there is no status and when it holds another case.
    return inputs.status ? std::get_if<Case>(&inputs.status->value) : nullptr;
}

// Rates are found by window id. Without one for this window the result is empty, and projection()
// then gives nothing either.
std::optional<double> burnRate(const Inputs& inputs, const LimitWindow& window) {
    if (!inputs.snapshot || !inputs.snapshot->burnRates) return std::nullopt;
    const auto found = inputs.snapshot->burnRates->find(window.id);
    if (found == inputs.snapshot->burnRates->end()) return std::nullopt;
    return found->second;
}

// The first match wins, so the order counts: a pending profile comes before drift, and a failed
// status before the missing snapshot. From shown(), the last line is reached only with a snapshot
// that yielded no hero window.
QString emptyText(const Inputs& inputs) {
    if (inputs.profile.state == ProfileState::pending) return QStringLiteral("Not logged in yet.");
    if (inputs.drift)
        return QStringLiteral("This profile's folder is now signed in as ") + text(inputs.drift->email) +
               QStringLiteral(". Log it back in from Settings → Profiles (Log In Again). To switch accounts, use "
                              "`zumbrel claude --continue` instead of /login.");
    if (const auto* unavailable = statusIs<UsageStatus::Unavailable>(inputs))
        return QStringLiteral("Usage unavailable: ") + text(unavailable->reason);
    if (statusIs<UsageStatus::LoggedOut>(inputs)) return QStringLiteral("Logged out. Log in again from Settings.");
    if (!inputs.snapshot) return QStringLiteral("No usage data yet.");
    return QStringLiteral("No limits reported.");
}

// The last field of a ReasonLine is the length of its lead word: 6 for "Pinned", 9 for "Auto
// pick", 0 for a plain message. A pin is handled first, so a pinned account never gets the auto
// pick line.
std::optional<ReasonLine> reasonLine(const Inputs& inputs) {
    const QString lead = QStringLiteral(" · ");
    if (inputs.isPinned) {
        QString pinnedDetail;
        if (!inputs.autoPick) pinnedDetail = QStringLiteral("no auto pick right now");
        else if (*inputs.autoPick == inputs.profile.id) pinnedDetail = QStringLiteral("auto would pick this too");
        else pinnedDetail = QStringLiteral("auto would pick ") + text(inputs.autoPick->rawValue);
        const QString word = QStringLiteral("Pinned");
        return ReasonLine{ReasonLine::Kind::pinned, word + lead + pinnedDetail + lead, word.size()};
    }
    const auto& scored = inputs.scored;
    const bool aboveFloor = scored && scored->tier == Scorer::Scored::Tier::aboveFloor;
    // An empty autoPick compares unequal to any id, so it needs no check of its own.
    if (aboveFloor && inputs.autoPick == inputs.profile.id) {
        const QString words = QStringLiteral("Auto pick");
        return ReasonLine{ReasonLine::Kind::autoPick,
                          words + lead + rateText(*scored) + QStringLiteral(", most of any account"), words.size()};
    }
    // The exclusion is used only when there is no scored entry; otherwise the scorer's own reason
    // speaks, also for an account below the floor.
    const QString message =
        scored ? detail(text(scored->reason)) : inputs.exclusion ? text(*inputs.exclusion) : QString();
    // An empty reason says nothing: the line would be a bare symbol.
    if (message.isEmpty()) return std::nullopt;
    return ReasonLine{aboveFloor ? ReasonLine::Kind::notPicked : ReasonLine::Kind::excluded, message, 0};
}

}  // namespace

// The window the scorer went by comes first, so the card agrees with the score; only without it is
// one chosen from the snapshot.
std::optional<LimitWindow> heroWindow(const Inputs& inputs) {
    if (inputs.scored && inputs.scored->scoringWindow) return inputs.scored->scoringWindow;
    if (inputs.snapshot) return Scorer::scoringWindow(inputs.snapshot->windows);
    return std::nullopt;
}

std::vector<LimitWindow> otherWindows(const Inputs& inputs) {
    std::vector<LimitWindow> windows;
    if (!inputs.snapshot) return windows;
    const std::optional<LimitWindow> hero = heroWindow(inputs);
    const LimitWindow* heroPointer = windowOf(hero);
    const std::optional<std::string> group = inputs.scored ? inputs.scored->group : std::nullopt;
    for (const LimitWindow& window : inputs.snapshot->windows) {
        // The hero is a copy, so it is recognised by its id and not by its address.
        if (heroPointer != nullptr && window.id == heroPointer->id) continue;
        // Without a group on the scored entry, windows of all groups stay.
        if (group && window.group != group) continue;
        windows.push_back(window);
    }
    return windows;
}

std::optional<Projection> projection(const LimitWindow& window, std::optional<double> rate, Time now) {
    // `!(x > 0)` also refuses a rate that is not a number.
    if (!rate || !(*rate > 0)) return std::nullopt;
    if (!window.resetsAt || *window.resetsAt <= now) return std::nullopt;
    const double hours = durationSeconds(*window.resetsAt - now) / 3600;
    // The rate is in percent per hour. With half used and 2 hours to the reset, a rate of 10
    // projects 0.2, leaving 0.3 over. A rate of 30 projects 0.6, which is capped at the 0.5 left,
    // so nothing is left over.
    const double projected = hours * *rate / 100;
    // The share left as the bar draws it: a stored used share beyond the window's ends would
    // make a negative burn or a projection of nothing.
    const double used = std::isnan(window.usedFraction) ? 0.0 : std::clamp(window.usedFraction, 0.0, 1.0);
    const double left = 1 - used;
    const double burn = std::min(left, projected);
    const double leftover = left - burn;
    return Projection{burn, leftover > 0 ? leftover : 0};
}

ProjectionCaption projectionCaption(const Projection& projection) {
    // Half a percent or less counts as running out: a leftover of 0.004 gets the second caption,
    // the one whose last field is true.
    if (projection.leftover > 0.005)
        return {QStringLiteral("At this pace you'll leave "),
                QStringLiteral("~%1% unused").arg(percent::whole(projection.leftover)), QStringLiteral(" at reset"),
                false};
    return {QStringLiteral("At this pace you'll "), QStringLiteral("run out before reset"), QString(), true};
}

QString rateFigure(double rate) {
    // As "%.1f" writes it in the C locale (an exact half goes to the even digit, as in the scorer's
    // own reasons), whatever locale the process runs in.
    char digits[400];
    // The largest double has 309 digits before the point, so with sign, point and one decimal any
    // finite rate fits and the error code needs no check. A rate of 2.25 becomes "2.2%/h".
    const auto written = std::to_chars(digits, digits + sizeof digits, rate, std::chars_format::fixed, 1);
    return QString::fromLatin1(digits, written.ptr - digits) + QStringLiteral("%/h");
}

QString rateText(const Scorer::Scored& scored) {
    if (!scored.score) return QStringLiteral("best headroom");
    return rateFigure(*scored.score) + QStringLiteral(" at risk");
}

QString detail(QStringView reason) {
    // The text after the first colon, as a split at most once that leaves out empty parts finds
    // it: leading colons are passed over, and a colon right after the first part stays in the rest.
    QStringView rest;
    // start marks where the current part begins, so a colon found right at start closes an empty
    // part. "::a::b" yields ":b".
    qsizetype start = 0;
    for (qsizetype index = 0; index < reason.size(); ++index) {
        if (reason[index] != u':') continue;
        if (index > start) {
            rest = reason.mid(index + 1);
            break;
        }
        start = index + 1;
    }
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!rest.isEmpty() && blank(rest.front())) rest = rest.mid(1);
    while (!rest.isEmpty() && blank(rest.back())) rest.chop(1);
    // Without a colon, or with only blanks after it, the whole reason is returned.
    if (rest.isEmpty()) return reason.toString();

    const QStringList parts = rest.toString().split(QStringLiteral(" → "));
    // Exactly one arrow is rewritten: "a: 5 → 6" ends as "5 (6)". With two or more the text stays
    // as it is.
    if (parts.size() == 2) return parts[0] + QStringLiteral(" (") + parts[1] + QStringLiteral(")");
    return rest.toString();
}

std::string reportText(const ProfileID& id) { return "Couldn't check " + id.rawValue + " (usage unavailable)"; }

// The limit itself counts: 1 - 0.9 comes out just under 0.1 in doubles. A share that is not a
// number is not critical.
bool isCritical(double usedFraction) { return 1 - usedFraction <= 0.1; }

QString usedLabel(double usedFraction) {
    return QStringLiteral("%1 percent used").arg(percent::whole(usedFraction));
}

Shown shown(const Inputs& inputs) {
    Shown result;
    // A drifted account's numbers are another account's: it shows none of them.
    const std::optional<LimitWindow> window = inputs.drift ? std::nullopt : heroWindow(inputs);
    const bool apiKey = statusIs<UsageStatus::ApiKey>(inputs) != nullptr;
    if (window) {
        result.usage = Shown::Usage::hero;
        result.hero = window;
        result.tiles = otherWindows(inputs);
        result.rate = burnRate(inputs, *window);
        result.projection = projection(*window, result.rate, inputs.now);
    } else if (apiKey && inputs.profile.state != ProfileState::pending && !inputs.drift) {
        // A pending or drifted account says so first: whoever is signed in now bills the key.
        result.usage = Shown::Usage::apiKey;
    } else {
        result.usage = Shown::Usage::emptyText;
        result.emptyText = emptyText(inputs);
        result.reportLink = statusIs<UsageStatus::Unavailable>(inputs) != nullptr;
    }
    // Without a window the line is asked for only when pinned, and reasonLine then takes its
    // pinned branch.
    if (window || inputs.isPinned) result.reason = reasonLine(inputs);
    // With a window the card still shows numbers, so the failed check is noted beside them;
    // without one the reason is left to emptyText.
    if (const auto* unavailable = statusIs<UsageStatus::Unavailable>(inputs); window && unavailable)
        result.failure = QStringLiteral("Last check failed: ") + text(unavailable->reason);
    if (!inputs.drift && !apiKey && inputs.snapshot && inputs.snapshot->identity && inputs.snapshot->identity->plan) {
        // A plan without a name would be an empty capsule.
        const QString plan = text(PlanName::display(*inputs.snapshot->identity->plan));
        if (!plan.isEmpty()) result.plan = plan;
    }
    result.launchEnabled = canLaunch(inputs);
    return result;
}

// A failed usage check or a missing snapshot does not stop a launch; only the profile's state and
// drift do.
bool canLaunch(const Inputs& inputs) { return inputs.profile.state == ProfileState::active && !inputs.drift; }

std::span<const LaunchMenuEntry> launchMenuEntries(const Inputs& inputs) {
    // Disallowed projects count too, so an account with nothing but those still gets the entries
    // with projects.
    if (!inputs.projects.empty() || !inputs.disallowedProjects.empty()) return entriesWithProjects;
    return entriesWithoutProjects;
}

std::optional<DisallowedLine> disallowedLine(const Inputs& inputs) {
    const auto count = inputs.disallowedProjects.size();
    if (count == 0) return std::nullopt;
    QStringList names;
    for (const std::string& name : inputs.disallowedProjects) names.push_back(text(name));
    // The first field tells whether inputs.projects has entries as well. A count of 1 reads "1
    // project disallowed", 3 reads "3 projects disallowed".
    return DisallowedLine{!inputs.projects.empty(),
                          QStringLiteral("%1 project%2 disallowed").arg(count).arg(count == 1 ? "" : "s"),
                          names.join(QStringLiteral(", "))};
}

}  // namespace zumbrel::AccountCard
