#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/model/Profile.hpp"
#include "core/model/Usage.hpp"

namespace zumbrel {

// What the compact row of an account shows, derived from plain values: whether the account can be
// used, why not, and how much of its tightest limit is left. Colours are named by role; the view
// maps them to the theme of its colour scheme.
struct AccountRow {
    // The theme colours the row's parts take. `provider` is the account's tool colour.
    enum class Color { primary, secondary, tertiary, warning, critical, criticalText, provider, fill };
    // The ground of the whole row: critical when near the limit, a faint hover tint, or nothing.
    enum class Fill { clear, nearLimit, hover };
    enum class Badge { nearLimit, refreshing };

    // The trailing column: a "Log in" button, the figure left with its window's tag, or an em dash.
    struct LogIn {
        bool operator==(const LogIn&) const = default;
    };
    struct Figure {
        int percent = 0;  // whole percent left of the tightest window
        std::string tag;
        Color figure = Color::primary;
        Color percentSign = Color::tertiary;
        Color tagColor = Color::tertiary;
        bool operator==(const Figure&) const = default;
    };
    struct Dash {
        bool operator==(const Dash&) const = default;
    };
    using Value = std::variant<LogIn, Figure, Dash>;

    struct Bar {
        double used = 0;
        Color color = Color::provider;
        double height = 0;
        std::optional<Color> track;  // none: the bar's own track, derived from its colour
        bool operator==(const Bar&) const = default;
    };
    // The busiest short window above the window scoring uses.
    struct Bars {
        Bar upper;
        Bar lower;
        double opacity = 1;  // faded while a poll runs
        bool operator==(const Bars&) const = default;
    };

    Profile profile;
    std::optional<UsageSnapshot> snapshot;
    std::optional<UsageStatus> status;
    bool isRefreshing = false;
    std::optional<Account> drift;
    // The remaining share at or below which the account counts as nearly exhausted.
    double nearLimit = 0.1;

    // Of the short windows, the one with the most used (the earlier on a tie).
    std::optional<LimitWindow> shortWindow() const;
    // Of all windows, per-model ones included, the one with the least left (the earlier on a tie).
    // Not the core's `tightest`, which leaves per-model windows out and works per group.
    std::optional<LimitWindow> rowTightest() const;
    bool isLoggedOut() const;
    bool isUsable() const;
    // Usable with at most `nearLimit` of the tightest window left (equality counts).
    bool near() const;
    // "<Model> full" for the first per-model window that is used up.
    std::optional<std::string> exhaustedModel() const;

    std::string subtitle() const;
    // The subtitle for a line too narrow for all of it: the detail alone, as the avatar already
    // names the tool ("Usage unavailable" rather than "Claude · Usage unav…"); for a drifted
    // account the e-mail it is signed in as, without "Using "; else the subtitle itself when it
    // has no detail or names no tool.
    std::string shortSubtitle() const;
    // The part of the subtitle after the tool's name, by the first rule that applies, and whether
    // it stands alone, without the name.
    struct SubtitleDetail {
        std::string text;
        bool alone = false;
    };
    std::optional<SubtitleDetail> subtitleDetail() const;
    Color titleColor() const;
    Color subtitleColor() const;
    // Why the usage can't be read, for the subtitle's help: the tool's own output, else the reason,
    // cleaned of control characters; empty when usage is not unavailable.
    std::string subtitleHelp() const;
    std::optional<Badge> badge() const;
    Value value() const;
    Bars bars() const;
    Bar bar(const std::optional<LimitWindow>& window, double height) const;
    Fill rowFill(bool hovering) const;
};

// The short text naming a window: "5H", "WEEK", or the model a per-model window names (else its
// whole label), in upper case.
std::string windowTag(const LimitWindow& window);

}  // namespace zumbrel
