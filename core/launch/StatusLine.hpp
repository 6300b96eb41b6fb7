#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ProfileID.hpp"

namespace zumbrel {

// Claude's status line on a Zumbrel account: the helper's status-line command prints the user's
// own status-line rows and, near a usage limit, a row naming the account, how much of its fullest
// window is used and the command that continues the conversation on another account.
//
// Pure operations, safe on any thread; only `userCommand` touches the file system. Claude runs
// the command on every refresh of its screen, so the path from `Input::parse` to `rows` is kept
// cheap: one JSON parse of the input, one read of the settings file, no per-call compilation.
struct StatusLine {
    // What Claude passes on standard input. Every key is optional, null counts as absent, other
    // keys are ignored.
    struct Input {
        struct Window {
            std::optional<double> usedPercentage;  // "used_percentage", 0 to 100
            bool operator==(const Window&) const = default;
        };
        struct RateLimits {
            std::optional<Window> fiveHour;  // "five_hour"
            std::optional<Window> sevenDay;  // "seven_day"
            bool operator==(const RateLimits&) const = default;
        };
        struct Workspace {
            std::optional<std::string> currentDir;  // "current_dir", the session's folder
            bool operator==(const Workspace&) const = default;
        };

        std::optional<RateLimits> rateLimits;  // "rate_limits"
        std::optional<Workspace> workspace;    // "workspace"

        // The most bytes of input read: Claude's input is a few kilobytes, and a status line that
        // reads without end would stall Claude's screen. More counts as unreadable input.
        static constexpr std::size_t largest = 1 << 20;

        // None unless the bytes are a JSON object in which every listed key has its type (and at
        // most `largest` bytes long).
        static std::optional<Input> parse(std::string_view bytes);

        bool operator==(const Input&) const = default;
    };

    // The row to show.
    struct Tip {
        ProfileID profile;
        int percent = 0;     // the chosen window's used percentage, rounded, halves away from zero
        std::string window;  // "5-hour" or "weekly"
        bool exhausted = false;

        bool operator==(const Tip&) const = default;
    };

    // The helper's status-line command for a profile, quoted for a shell.
    static std::string command(const std::string& executable, const ProfileID& profile);
    // "--settings" and the compact JSON that makes Claude run `command` as its status line.
    static std::vector<std::string> settingsArguments(const std::string& executable, const ProfileID& profile);
    // Whether a session's arguments already carry settings ("--settings" or "--settings=...").
    static bool hasSettingsFlag(const std::vector<std::string>& arguments);

    // The status-line command the user set up in the Claude configuration folder's settings.json,
    // unless it is this program's own; none when there is no usable one.
    static std::optional<std::string> userCommand(const std::filesystem::path& configDirectory);

    // The tip for the fullest window (the five-hour one on a tie) when its used percentage is at
    // least `threshold` × 100; none otherwise, and for a percentage whose rounded value does not
    // fit an int.
    static std::optional<Tip> tip(const std::optional<Input>& input, const ProfileID& profile, double threshold);

    // The rows to print: the user's own first, then the tip, joined to the first row or on a row
    // of its own right-aligned two columns before the terminal's edge, the hint dropped or the tip
    // left out when it does not fit. With no usable width (none, below 1, above 1000) the tip is
    // a row of its own without padding.
    static std::vector<std::string> rows(const std::vector<std::string>& own, const std::optional<Tip>& tip,
                                         std::optional<int> columns, bool color);

    // The columns a text takes on a terminal, its OSC and CSI escape sequences taking none.
    static std::size_t visibleWidth(std::string_view text);
    // Whether the text leaves no colour (SGR) or hyperlink (OSC 8) open at its end.
    static bool endsUnstyled(std::string_view text);
};

}  // namespace zumbrel
