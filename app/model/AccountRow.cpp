/*
 * Turns an account's profile, its latest snapshot and status, and any drift into the texts,
 * colours, bars and trailing value of its compact row. Two judgements carry most of it: whether
 * the account counts as logged out, and whether its usage can be shown. The value, badge, bars and
 * row fill build on these and on the window with the least left, while the subtitle picks its
 * message from an ordered list of rules. Nothing is cached: the methods are const and work from
 * the fields at each call, so they need no order and follow any change to a field.
 */
#include "app/model/AccountRow.hpp"

#include "app/model/ModelName.hpp"
#include "app/model/Percent.hpp"
#include "core/platform/Unicode.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {
namespace {

// No status at all answers false for every case, so an account without one is not taken for logged
// out, stale or unavailable.
template <class Case>
bool is(const std::optional<UsageStatus>& status) {
    return status && std::holds_alternative<Case>(status->value);
}

// Each word (a run between white space) with its first letter upper case and the rest lower case.
std::string capitalized(std::string_view text) {
    // Working on decoded characters rather than bytes keeps a letter of several bytes whole when
    // its case changes.
    const std::u32string scalars = unicode::decode(text);
    std::string out;
    bool wordStart = true;
    for (const char32_t c : scalars) {
        const std::string scalar = unicode::encode(c);
        if (unicode::isWhitespace(c)) {
            out += scalar;
            wordStart = true;
            continue;
        }
        out += wordStart ? unicode::toUpper(scalar) : unicode::toLower(scalar);
        wordStart = false;
    }
    return out;
}

}  // namespace

std::string windowTag(const LimitWindow& window) {
    switch (window.kind) {
        case LimitWindow::Kind::shortWindow: return "5H";
        case LimitWindow::Kind::longWindow: return "WEEK";
        case LimitWindow::Kind::model: break;
    }
    // Only per-model windows get here, as the other kinds have returned their fixed tags.
    return unicode::toUpper(modelName(window).value_or(window.label));
}

std::optional<LimitWindow> AccountRow::shortWindow() const {
    if (!snapshot) return std::nullopt;
    std::optional<LimitWindow> busiest;
    for (const LimitWindow& window : snapshot->windows) {
        if (window.kind != LimitWindow::Kind::shortWindow) continue;
        if (!busiest || window.usedFraction > busiest->usedFraction) busiest = window;
    }
    return busiest;
}

std::optional<LimitWindow> AccountRow::rowTightest() const {
    if (!snapshot) return std::nullopt;
    std::optional<LimitWindow> tightest;
    for (const LimitWindow& window : snapshot->windows) {
        if (!tightest || window.remainingFraction() < tightest->remainingFraction()) tightest = window;
    }
    return tightest;
}

// Drift counts as logged out even when the status reports nothing wrong, because the folder is
// then signed in as another account.
bool AccountRow::isLoggedOut() const {
    return profile.state == ProfileState::pending || drift || is<UsageStatus::LoggedOut>(status);
}

// The first three conditions are the exact opposite of isLoggedOut(), so a new reason there
// belongs here too. Stale is not ruled out: old numbers are still shown.
bool AccountRow::isUsable() const {
    return profile.state != ProfileState::pending && !drift && !is<UsageStatus::LoggedOut>(status) &&
           !is<UsageStatus::Unavailable>(status) && !is<UsageStatus::ApiKey>(status) && snapshot;
}

bool AccountRow::near() const {
    if (!isUsable()) return false;
    const std::optional<LimitWindow> tightest = rowTightest();
    // A snapshot without windows counts as wholly unused, 1.0 left, so it is not near at the
    // default limit of 0.1.
    return (tightest ? tightest->remainingFraction() : 1.0) <= nearLimit;
}

std::optional<std::string> AccountRow::exhaustedModel() const {
    if (!snapshot) return std::nullopt;
    for (const LimitWindow& window : snapshot->windows) {
        // The tag is upper case, so it is recased for the sentence: "OPUS" becomes "Opus full".
        if (window.kind == LimitWindow::Kind::model && window.usedFraction >= 1)
            return capitalized(windowTag(window)) + " full";
    }
    return std::nullopt;
}

std::string AccountRow::subtitle() const {
    const std::optional<SubtitleDetail> detail = subtitleDetail();
    if (detail && detail->alone) return detail->text;
    std::string text(provider::displayName(profile.provider));
    if (detail) text += " · " + detail->text;
    return text;
}

std::string AccountRow::shortSubtitle() const {
    // A drifted account keeps the e-mail it is signed in as now.
    if (drift && profile.state != ProfileState::pending) return drift->email;
    // Without a detail, subtitle() returns just the tool's name, so the line is not left blank.
    if (const auto detail = subtitleDetail()) return detail->text;
    return subtitle();
}

std::optional<AccountRow::SubtitleDetail> AccountRow::subtitleDetail() const {
    // The first rule that applies decides; a drifted account and a billed key name no tool.
    if (profile.state == ProfileState::pending) return SubtitleDetail{"Not logged in yet", false};
    if (drift) return SubtitleDetail{"Using " + drift->email, true};
    if (is<UsageStatus::ApiKey>(status)) return SubtitleDetail{"Billing an API key", true};
    // Pending and drifted accounts have returned above, so only the LoggedOut status still matches
    // here.
    if (isLoggedOut()) return SubtitleDetail{"Logged out", false};
    if (is<UsageStatus::Unavailable>(status)) return SubtitleDetail{"Usage unavailable", false};
    if (is<UsageStatus::Stale>(status)) return SubtitleDetail{"Stale", false};
    if (auto exhausted = exhaustedModel()) return SubtitleDetail{std::move(*exhausted), false};
    // The plan comes last, so it shows only when no rule above has something more pressing to say.
    if (snapshot && snapshot->identity && snapshot->identity->plan)
        return SubtitleDetail{PlanName::display(*snapshot->identity->plan), false};
    return std::nullopt;
}

AccountRow::Color AccountRow::titleColor() const { return isLoggedOut() ? Color::tertiary : Color::primary; }

AccountRow::Color AccountRow::subtitleColor() const {
    if (drift || is<UsageStatus::Stale>(status) || is<UsageStatus::ApiKey>(status)) return Color::warning;
    // For a logged-out account the subtitle reports the login and not the full model, so the
    // critical colour is held back.
    if (exhaustedModel() && !isLoggedOut()) return Color::criticalText;
    return Color::secondary;
}

std::string AccountRow::subtitleHelp() const {
    if (!is<UsageStatus::Unavailable>(status)) return {};
    const auto& unavailable = std::get<UsageStatus::Unavailable>(status->value);
    // The tool's output may carry colour escapes and other controls: shown as text, never obeyed.
    return TerminalText::clean(unavailable.raw.value_or(unavailable.reason));
}

std::optional<AccountRow::Badge> AccountRow::badge() const {
    // A running refresh hides the near-limit badge, but rowFill() keeps the critical ground
    // meanwhile.
    if (isRefreshing) return Badge::refreshing;
    if (near()) return Badge::nearLimit;
    return std::nullopt;
}

AccountRow::Value AccountRow::value() const {
    if (isLoggedOut()) return LogIn{};
    const std::optional<LimitWindow> tightest = rowTightest();
    // A dash stands for unavailable usage, a billed API key, no snapshot, or a snapshot without
    // windows.
    if (!tightest || !isUsable()) return Dash{};
    // Usability is settled by now, so this agrees with near(). With 0.08 left and a limit of 0.1,
    // the number, percent sign and tag all turn critical; with 0.5 left the number is primary and
    // the other two stay quiet.
    const bool nearLimitLeft = tightest->remainingFraction() <= nearLimit;
    const Color quiet = nearLimitLeft ? Color::criticalText : Color::tertiary;
    return Figure{.percent = percent::left(tightest->usedFraction),
                  .tag = windowTag(*tightest),
                  .figure = nearLimitLeft ? Color::criticalText : Color::primary,
                  .percentSign = quiet,
                  .tagColor = quiet};
}

AccountRow::Bars AccountRow::bars() const {
    const std::vector<LimitWindow> windows = snapshot ? snapshot->windows : std::vector<LimitWindow>{};
    return {.upper = bar(shortWindow(), 3), .lower = bar(Scorer::scoringWindow(windows), 6),
            .opacity = isRefreshing ? 0.55 : 1.0};
}

// Judges its own window, not the tightest one: when a model window has 0.05 left and the short
// window 0.5, the row is near its limit but the short bar keeps the provider colour. An unusable
// account gets an empty bar on the plain fill track; a usable one lacking this window gets an
// empty bar on the bar's own track.
AccountRow::Bar AccountRow::bar(const std::optional<LimitWindow>& window, double height) const {
    const bool usable = isUsable();
    const bool nearLimitLeft = window && usable && window->remainingFraction() <= nearLimit;
    return {.used = window && usable ? window->usedFraction : 0.0,
            .color = nearLimitLeft ? Color::critical : Color::provider,
            .height = height,
            .track = usable ? std::nullopt : std::optional<Color>(Color::fill)};
}

AccountRow::Fill AccountRow::rowFill(bool hovering) const {
    // Being near the limit outranks hovering, so the warning stays visible under the pointer.
    if (near()) return Fill::nearLimit;
    return hovering ? Fill::hover : Fill::clear;
}

}  // namespace zumbrel
