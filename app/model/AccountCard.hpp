#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/ProjectsViewModel.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/support/Time.hpp"

// What the popover's expanded account card shows, as plain functions of what it is given: the
// card's view draws these and nothing else, so every rule is tested here without a window.
namespace zumbrel::AccountCard {

// A project the account may be launched in, as the launch menu lists it.
using Project = ProjectsViewModel::LaunchProject;

// Everything the card is drawn from.
struct Inputs {
    Profile profile;
    std::optional<UsageSnapshot> snapshot;  // none before the first poll
    std::optional<UsageStatus> status;      // derived from the snapshot
    std::optional<Scorer::Scored> scored;   // when the account is ranked
    std::optional<std::string> exclusion;   // the scorer's reason, when it is excluded
    std::optional<ProfileID> autoPick;      // the account auto would pick now
    bool isPinned = false;
    bool isRefreshing = false;
    std::optional<Account> drift;           // who the profile's folder is signed in as instead
    Time now{};
    std::vector<Project> projects;                 // where the account may be launched
    std::vector<std::string> disallowedProjects;   // names of projects whose rules exclude it

    bool operator==(const Inputs&) const = default;
};

// The window the card is about: the one the scorer judged the account on, else the one it would
// judge the snapshot's windows on.
std::optional<LimitWindow> heroWindow(const Inputs& inputs);
// The snapshot's other windows, in stored order; of a ranked account scored on one group, only
// that group's.
std::vector<LimitWindow> otherWindows(const Inputs& inputs);

// How a window ends at the current burn rate: the share that will be spent between now and its
// reset (at most what is left) and the share that will still be unused then.
struct Projection {
    double burn = 0;
    double leftover = 0;

    bool operator==(const Projection&) const = default;
};

// The projection of `window` at `rate` percentage points per hour; none without a positive rate
// or without a reset after `now`. A stored used share outside 0…1 counts as its nearest end.
std::optional<Projection> projection(const LimitWindow& window, std::optional<double> rate, Time now);

// The caption under the hero bar for a projection: `lead`, then `strong` in bold (in the
// provider's colour, or the critical text colour when the window `runsOut`), then `tail`.
struct ProjectionCaption {
    QString lead;
    QString strong;
    QString tail;
    bool runsOut = false;

    QString text() const { return lead + strong + tail; }
    bool operator==(const ProjectionCaption&) const = default;
};
ProjectionCaption projectionCaption(const Projection& projection);

// A burn rate with one decimal: "3.2%/h". Written the same whatever the locale's decimal mark.
QString rateFigure(double rate);
// How a ranked account stands: "best headroom" without a score, else "3.2%/h at risk".
QString rateText(const Scorer::Scored& scored);
// A scorer's reason as the card shows it: the text after its first colon, with "a → b" written
// "a (b)"; the reason itself when nothing follows a colon.
QString detail(QStringView reason);
// What a problem report about the account's failed check is opened with.
std::string reportText(const ProfileID& id);
// Whether a window is drawn in the critical colours: a tenth or less of it left.
bool isCritical(double usedFraction);
// The hero bar's name for assistive technology: "13 percent used".
QString usedLabel(double usedFraction);

// The card's reason line: why auto would or would not pick the account, or that it is pinned.
struct ReasonLine {
    enum class Kind {
        pinned,     // "Pinned · … · " and the Unpin button
        autoPick,   // the spark, "Auto pick · …"
        excluded,   // the exclamation mark: excluded, or ranked below the floor
        notPicked,  // the pointing hand: above the floor, but not the pick
    };
    Kind kind = Kind::excluded;
    QString text;
    // How many characters at the start are the line's lead word ("Pinned", "Auto pick"), drawn
    // in bold; 0 for a message.
    qsizetype leadLength = 0;

    bool operator==(const ReasonLine&) const = default;
};

// What the card shows.
struct Shown {
    enum class Usage {
        hero,       // the hero of `hero`, then the tiles of `tiles`
        apiKey,     // the sentence that the account bills an API key
        emptyText,  // `emptyText`, and the Report… link when `reportLink`
    };
    Usage usage = Usage::emptyText;
    std::optional<LimitWindow> hero;
    std::vector<LimitWindow> tiles;
    std::optional<double> rate;              // the hero window's burn rate
    std::optional<Projection> projection;    // the hero window's projection
    QString emptyText;
    bool reportLink = false;
    std::optional<ReasonLine> reason;
    std::optional<QString> failure;          // "Last check failed: …", with its Report… link
    std::optional<QString> plan;             // the plan badge's text, before upper-casing
    bool launchEnabled = false;

    bool operator==(const Shown&) const = default;
};
Shown shown(const Inputs& inputs);
// Whether the launch button works: only for an active account still signed in as itself.
bool canLaunch(const Inputs& inputs);

// The two parts of the API-key sentence: the first in semibold and the primary colour.
inline constexpr const char* apiKeyLead = "Billing an API key, not the plan,";
inline constexpr const char* apiKeyTail =
    " so there are no plan numbers to show. Auto pick skips it until it's fixed.";

// The launch button's menu, from top to bottom.
enum class LaunchMenuEntry {
    launchInProject,    // submenu "Launch in Project"
    launchInFolder,     // "Launch in Folder…"
    divider,
    copyLaunchCommand,  // "Copy Launch Command"
    copyForProject,     // submenu "Copy for Project"
};

inline constexpr std::array<LaunchMenuEntry, 5> entriesWithProjects = {
    LaunchMenuEntry::launchInProject, LaunchMenuEntry::launchInFolder, LaunchMenuEntry::divider,
    LaunchMenuEntry::copyLaunchCommand, LaunchMenuEntry::copyForProject};
inline constexpr std::array<LaunchMenuEntry, 3> entriesWithoutProjects = {
    LaunchMenuEntry::launchInFolder, LaunchMenuEntry::divider, LaunchMenuEntry::copyLaunchCommand};

// The entries of an account's menu: the project submenus as soon as any project names the
// account, allowed or not.
std::span<const LaunchMenuEntry> launchMenuEntries(const Inputs& inputs);

// The line closing each project submenu, for projects that exclude the account: after a separator
// when allowed projects precede it, a disabled "N projects disallowed" whose tool tip names them.
struct DisallowedLine {
    bool separator = false;
    QString text;
    QString names;  // joined with ", "; outside text, to be escaped where it is shown

    bool operator==(const DisallowedLine&) const = default;
};
std::optional<DisallowedLine> disallowedLine(const Inputs& inputs);

}  // namespace zumbrel::AccountCard
