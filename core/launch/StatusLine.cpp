/*
 * Reads the JSON Claude passes in, picks the fuller usage window and lays a tip out beside the
 * user's own status rows; it also builds the settings that install the command and finds the
 * command the user had set up. Data runs from Input::parse through tip to rows, and a value
 * missing at one stage ends as no tip and unchanged rows. The tip's width is measured on its
 * uncoloured text, so colour doesn't shift the padding. Nothing is kept between calls but the
 * compiled patterns.
 */
#include "core/launch/StatusLine.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "core/platform/Files.hpp"
#include "core/platform/Unicode.hpp"
#include "core/support/Json.hpp"
#include "core/support/Regex.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

constexpr char escape = '\x1B';
// Bounds the padding as well: with two columns kept free, at most 998 spaces are added.
constexpr int widestTerminal = 1000;
// What tells a status-line command that it is this program's own.
constexpr std::string_view ownCommandMark = " statusline --profile ";

// ---- Reading Claude's input --------------------------------------------------------------------

// A listed member: absent (or null), present with the expected type, or of another type, which
// makes the whole input unreadable.
enum class Member { absent, present, wrongType };

// `found` is left untouched when the member is absent, so callers read it only after `present`.
// number_float stands for any number here: the parser stores 42 as an integer type, which an exact
// comparison would refuse.
Member member(const Json& object, std::string_view key, Json::value_t type, const Json*& found) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return Member::absent;
    found = &*it;
    if (type == Json::value_t::number_float ? it->is_number() : it->type() == type) return Member::present;
    return Member::wrongType;
}

// Reads a window; false when a listed key has the wrong type.
bool readWindow(const Json& object, std::optional<StatusLine::Input::Window>& window) {
    StatusLine::Input::Window read;
    const Json* used = nullptr;
    switch (member(object, "used_percentage", Json::value_t::number_float, used)) {
        case Member::wrongType:
            return false;
        case Member::present:
            read.usedPercentage = used->get<double>();
            break;
        case Member::absent:
            break;
    }
    // Set even when the percentage is absent: `{}` gives a window without a percentage, which
    // tip() skips.
    window = read;
    return true;
}

bool readWindowMember(const Json& object, std::string_view key, std::optional<StatusLine::Input::Window>& window) {
    const Json* found = nullptr;
    switch (member(object, key, Json::value_t::object, found)) {
        case Member::wrongType:
            return false;
        case Member::present:
            return readWindow(*found, window);
        case Member::absent:
            return true;
    }
    return false;
}

// The JSON document with only the listed members of its top-level object built; the others are
// checked for syntax and dropped. A document that does not parse is discarded (not an object).
Json parseKeeping(std::string_view bytes, std::initializer_list<std::string_view> keys) {
    // Only keys at depth 1, those of the top-level object, are judged; returning false drops the
    // key with its value. Keys inside a kept member sit at depth 2 or more and stay. The captured
    // initializer_list doesn't own its elements, so this callback must not outlive the call.
    const Json::parser_callback_t keep = [keys](int depth, Json::parse_event_t event, Json& parsed) {
        if (event != Json::parse_event_t::key || depth != 1) return true;
        const auto& key = parsed.get_ref<const std::string&>();
        for (std::string_view wanted : keys)
            if (key == wanted) return true;
        return false;
    };
    return json::parseOrDiscarded(bytes, keep);
}

// ---- Terminal text -------------------------------------------------------------------------------

// Compiled once per process; Claude runs the status line on every refresh.
const Regex& oscSequence() {
    // The terminator, BEL or ESC followed by a backslash, belongs to the match. A sequence that
    // lacks one isn't matched, so its text counts as columns.
    static const Regex pattern(R"(\x{1B}\][^\x{07}\x{1B}]*(?:\x{07}|\x{1B}\\))");
    return pattern;
}

const Regex& csiSequence() {
    static const Regex pattern(R"(\x{1B}\[[0-9;:?]*[A-Za-z])");
    return pattern;
}

// The parameters of the last SGR sequence: the greedy prefix makes the match the rightmost one.
const Regex& lastSGR() {
    static const Regex pattern(R"((?s)^.*\x{1B}\[([0-9;:]*)m)");
    return pattern;
}

// The target of the last OSC 8 hyperlink sequence (empty when it closes a link).
const Regex& lastHyperlink() {
    static const Regex pattern(R"((?s)^.*\x{1B}\]8;[^;\x{07}\x{1B}]*;([^\x{07}\x{1B}]*))");
    return pattern;
}

// The tip's text; its coloured form takes the same columns as the plain one.
std::string tipText(const StatusLine::Tip& tip, bool hint, bool color) {
    // Cleaned because the row is printed to the user's terminal, where a control character in the
    // name would take effect.
    const std::string profile = TerminalText::clean(tip.profile.rawValue);
    const std::string percent = std::to_string(tip.percent) + "%";
    const char* hintText = hint ? " \u00B7 zumbrel claude --continue" : "";
    if (!color) return "\u25D0 " + profile + " " + percent + " " + tip.window + hintText;
    std::string text = "\x1B[2m\u25D0 " + profile + " ";
    // The leading 0 clears the dim style first, so the percentage shows in plain red or yellow;
    // "0;2" then goes back to dim, and the final reset leaves nothing open after the tip.
    text += tip.exhausted ? "\x1B[0;31m" : "\x1B[0;33m";
    text += percent;
    text += "\x1B[0;2m ";
    text += tip.window;
    text += hintText;
    text += "\x1B[0m";
    return text;
}

}  // namespace

std::optional<StatusLine::Input> StatusLine::Input::parse(std::string_view bytes) {
    // Tested before parsing, so oversized input costs no parse; exactly 1048576 bytes still pass.
    if (bytes.size() > largest) return std::nullopt;
    const Json document = parseKeeping(bytes, {"rate_limits", "workspace"});
    if (!document.is_object()) return std::nullopt;
    Input input;
    const Json* found = nullptr;
    switch (member(document, "rate_limits", Json::value_t::object, found)) {
        case Member::wrongType:
            return std::nullopt;
        case Member::present: {
            RateLimits limits;
            if (!readWindowMember(*found, "five_hour", limits.fiveHour) ||
                !readWindowMember(*found, "seven_day", limits.sevenDay))
                return std::nullopt;
            input.rateLimits = limits;
            break;
        }
        case Member::absent:
            break;
    }
    switch (member(document, "workspace", Json::value_t::object, found)) {
        case Member::wrongType:
            return std::nullopt;
        case Member::present: {
            Workspace workspace;
            const Json* folder = nullptr;
            switch (member(*found, "current_dir", Json::value_t::string, folder)) {
                case Member::wrongType:
                    return std::nullopt;
                case Member::present:
                    workspace.currentDir = folder->get<std::string>();
                    break;
                case Member::absent:
                    break;
            }
            input.workspace = std::move(workspace);
            break;
        }
        case Member::absent:
            break;
    }
    return input;
}

std::string StatusLine::command(const std::string& executable, const ProfileID& profile) {
    // ownCommandMark spells the two middle words with the spaces around them, and userCommand
    // relies on it; a change to these words needs the same change there.
    return Shell::command({executable, "statusline", "--profile", profile.rawValue});
}

std::vector<std::string> StatusLine::settingsArguments(const std::string& executable, const ProfileID& profile) {
    // The result has the shape {"statusLine":{"command":"...","type":"command"}}.
    Json statusLine = Json::object();
    statusLine["type"] = "command";
    statusLine["command"] = command(executable, profile);
    Json settings = Json::object();
    settings["statusLine"] = std::move(statusLine);
    // Compact, keys sorted (the object keeps them in order), "/" not escaped; ill-formed UTF-8 in
    // the path becomes U+FFFD instead of failing.
    return {"--settings", settings.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

bool StatusLine::hasSettingsFlag(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--settings" || argument.starts_with("--settings=")) return true;
    return false;
}

std::optional<std::string> StatusLine::userCommand(const std::filesystem::path& configDirectory) {
    const auto bytes = files::readRegularFile(configDirectory / "settings.json");
    if (!bytes) return std::nullopt;
    // From here on, a document that doesn't parse, a missing key or a value of another type gives
    // none instead of an error.
    const Json settings = parseKeeping(*bytes, {"statusLine"});
    if (!settings.is_object()) return std::nullopt;
    const auto statusLine = settings.find("statusLine");
    if (statusLine == settings.end() || !statusLine->is_object()) return std::nullopt;
    const auto type = statusLine->find("type");
    if (type == statusLine->end() || !type->is_string() || type->get_ref<const std::string&>() != "command")
        return std::nullopt;
    const auto command = statusLine->find("command");
    if (command == statusLine->end() || !command->is_string()) return std::nullopt;
    const std::string& text = command->get_ref<const std::string&>();
    // The mark is searched for anywhere in the text because the executable's path stands before it
    // and can differ between installations.
    if (text.empty() || text.find(ownCommandMark) != std::string::npos) return std::nullopt;
    return text;
}

std::optional<StatusLine::Tip> StatusLine::tip(const std::optional<Input>& input, const ProfileID& profile,
                                               double threshold) {
    if (!input || !input->rateLimits) return std::nullopt;
    const std::pair<const char*, const std::optional<Input::Window>*> windows[] = {
        {"5-hour", &input->rateLimits->fiveHour},
        {"weekly", &input->rateLimits->sevenDay},
    };
    const char* chosen = nullptr;
    // Only a starting value: the first window that has a percentage replaces it even at 0, because
    // `chosen` is still null.
    double used = 0;
    for (const auto& [name, window] : windows) {
        if (!*window || !(*window)->usedPercentage) continue;
        const double value = *(*window)->usedPercentage;
        // Only a strictly higher value replaces the one held: on a tie the five-hour window wins.
        if (!chosen || value > used) {
            chosen = name;
            used = value;
        }
    }
    // The unrounded value is compared: with a threshold of 0.5, 49.6 gives no tip although it
    // would round to 50. Likewise 99.6 is shown as 100% while `exhausted` stays false.
    if (!chosen || used < threshold * 100) return std::nullopt;
    const double rounded = std::round(used);
    // Converting a double outside int's range is undefined behaviour, so the range is tested
    // first. The negated form also turns away NaN, for which both comparisons are false.
    if (!(rounded >= static_cast<double>(INT_MIN) && rounded <= static_cast<double>(INT_MAX))) return std::nullopt;
    return Tip{profile, static_cast<int>(rounded), chosen, used >= 100};
}

std::vector<std::string> StatusLine::rows(const std::vector<std::string>& own, const std::optional<Tip>& tip,
                                          std::optional<int> columns, bool color) {
    if (!tip) return own;
    const std::string full = tipText(*tip, true, color);
    std::vector<std::string> result = own;
    if (!columns || *columns < 1 || *columns > widestTerminal) {
        result.push_back(full);
        return result;
    }
    // Signed on purpose: one column gives a room of -1, which must compare as smaller than any
    // width instead of wrapping to a huge number.
    const auto room = static_cast<long>(*columns) - 2;
    const auto fullWidth = static_cast<long>(unicode::displayWidth(tipText(*tip, true, false)));
    // Text appended after an open colour or link would take it on, so such a first row is left
    // alone and the tip goes below.
    if (!own.empty() && endsUnstyled(own.front())) {
        const auto firstWidth = static_cast<long>(visibleWidth(own.front()));
        // At least three spaces separate the row from the tip. With 100 columns the room is 98; a
        // first row of 40 and a tip of 45 need 88, so they fit, and 98 - 40 - 45 = 13 spaces put
        // the tip's end at column 98.
        if (firstWidth + 3 + fullWidth <= room) {
            result.front() += std::string(static_cast<std::size_t>(room - firstWidth - fullWidth), ' ') + full;
            return result;
        }
    }
    std::string chosen;
    long chosenWidth = 0;
    if (fullWidth <= room) {
        chosen = full;
        chosenWidth = fullWidth;
    } else {
        const auto shortWidth = static_cast<long>(unicode::displayWidth(tipText(*tip, false, false)));
        if (shortWidth > room) return own;
        chosen = tipText(*tip, false, color);
        chosenWidth = shortWidth;
    }
    // Both branches above leave chosenWidth no larger than room, so the count can't be negative
    // and the cast can't wrap.
    result.push_back(std::string(static_cast<std::size_t>(room - chosenWidth), ' ') + chosen);
    return result;
}

std::size_t StatusLine::visibleWidth(std::string_view text) {
    // Text without an escape character skips both patterns, as there is nothing to strip.
    // Otherwise "ab" between a colour sequence and a reset still counts as 2 columns.
    if (text.find(escape) == std::string_view::npos) return unicode::displayWidth(text);
    try {
        const std::string withoutOSC = oscSequence().replaceAll(text, "");
        return unicode::displayWidth(csiSequence().replaceAll(withoutOSC, ""));
    } catch (const RegexError&) {
        // The engine gave up on a pathological text: count it as it stands.
        return unicode::displayWidth(text);
    }
}

bool StatusLine::endsUnstyled(std::string_view text) {
    if (text.find(escape) == std::string_view::npos) return true;
    try {
        if (const auto sgr = lastSGR().search(text)) {
            const std::string& parameters = *sgr->groups[1];
            // Only an empty parameter list or a single "0" counts as a reset. A sequence such as
            // "0;39" is taken as still styled, which costs no more than a separate row for the
            // tip.
            if (!parameters.empty() && parameters != "0") return false;
        }
        // Looked at only once the colours are found closed. A closing sequence has an empty
        // target, so the last link decides the answer.
        if (const auto link = lastHyperlink().search(text)) return link->groups[1]->empty();
        return true;
    } catch (const RegexError&) {
        // Unknown: the tip then takes a row of its own.
        return false;
    }
}

}  // namespace zumbrel
