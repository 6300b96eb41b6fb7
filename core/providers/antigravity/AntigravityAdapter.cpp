/*
 * Runs the usage command once and turns its JSON into a usage snapshot. fetchUsage starts the tool
 * through ToolCommand and checks the result in a fixed order: sign-in prompt, time-out, unreadable
 * output, reported status. On success it hands the decoded data to windows, which maps each bucket
 * through windowOf. The from_json overloads nest from the envelope down to the bucket, so a fault
 * at any depth ends in the one catch around the decoding. A reset time that the strict date reader
 * refuses costs only the reset time, not the window.
 */
#include "core/providers/antigravity/AntigravityAdapter.hpp"

#include <date/date.h>

#include <exception>
#include <string_view>

#include "core/platform/Unicode.hpp"
#include "core/providers/ToolCommand.hpp"

namespace zumbrel {

void from_json(const Json& j, AntigravityWire::Bucket& v) {
    v.id = json::required<std::string>(j, "id");
    v.name = json::required<std::string>(j, "name");
    v.window = json::required<std::string>(j, "window");
    v.remainingFraction = json::required<double>(j, "remaining_fraction");
    // A bucket without this key still decodes and becomes a window with no reset time.
    v.resetTime = json::optional<std::string>(j, "reset_time");
}

void from_json(const Json& j, AntigravityWire::Group& v) {
    v.name = json::required<std::string>(j, "name");
    v.buckets = json::required<std::vector<AntigravityWire::Bucket>>(j, "buckets");
}

void from_json(const Json& j, AntigravityWire::UsageData& v) {
    v.groups = json::required<std::vector<AntigravityWire::Group>>(j, "groups");
}

void from_json(const Json& j, AntigravityWire::Command& v) {
    v.name = json::required<std::string>(j, "name");
    v.data = json::required<AntigravityWire::UsageData>(j, "data");
}

void from_json(const Json& j, AntigravityWire::Envelope& v) {
    v.status = json::required<std::string>(j, "status");
    v.error = json::optional<std::string>(j, "error");
    // Optional so that an error reply without usage data still decodes and fetchUsage can report
    // its error text or status.
    v.command = json::optional<AntigravityWire::Command>(j, "command");
}

namespace {

constexpr std::size_t rawLimit = 4000;

const std::vector<std::string>& usageArguments() {
    static const std::vector<std::string> arguments = {"-p",   "/usage",          "--output-format",
                                                       "json", "--print-timeout", "20s"};
    return arguments;
}

// Reads exactly `count` ASCII digits at `pos` as a number no greater than `high`.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int high, int& out) {
    // Checked before the loop so that the indexing stays inside the text.
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    // There is no lower bound here: a month or day of "00" passes and is refused later by
    // date.ok().
    if (value > high) return false;
    out = value;
    return true;
}

// "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+HH:mm"/"-HH:mm", every field of fixed width.
std::optional<Time> internetDate(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00T00:00:00";
    // The extra character is the shortest possible zone, "Z". The check also keeps text[i] in
    // range in the loop below.
    if (text.size() < shape.size() + 1) return std::nullopt;
    // A '0' in the shape marks a digit position, which is left to digits below. The other
    // characters must match exactly, so a blank in place of the "T" is refused.
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] != '0' && text[i] != shape[i]) return std::nullopt;

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, 9999, year) || !digits(text, 5, 2, 12, month) || !digits(text, 8, 2, 31, day) ||
        !digits(text, 11, 2, 23, hour) || !digits(text, 14, 2, 59, minute) || !digits(text, 17, 2, 59, second))
        return std::nullopt;
    const date::year_month_day date{date::year(year), date::month(static_cast<unsigned>(month)),
                                    date::day(static_cast<unsigned>(day))};
    // Refuses a day that the month lacks, such as 2025-02-30, which passes the simple bound of 31.
    if (!date.ok()) return std::nullopt;

    std::chrono::minutes offset{0};
    const std::string_view zone = text.substr(shape.size());
    if (zone != "Z") {
        int offsetHours = 0, offsetMinutes = 0;
        // The size is tested first so that the fixed positions exist. Both "+0200" and the
        // fractional ".123Z" have five characters and are refused here.
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !digits(zone, 1, 2, 23, offsetHours) || !digits(zone, 4, 2, 59, offsetMinutes))
            return std::nullopt;
        offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
        // The sign covers hours and minutes together: "-05:30" is minus 330 minutes.
        if (zone[0] == '-') offset = -offset;
    }
    const date::sys_seconds local = date::sys_days(date) + std::chrono::hours(hour) +
                                    std::chrono::minutes(minute) + std::chrono::seconds(second);
    // Local time is UTC plus the offset, so the offset is taken away: 12:00:00+02:00 becomes
    // 10:00:00 UTC.
    return Time(local - offset);
}

// Durations are in seconds: 5 × 3,600 = 18,000 and 7 × 86,400 = 604,800. A window of any other
// name keeps the bucket's own name as label and has no duration. A remaining fraction of 0.75 is
// passed on as 0.25 used.
LimitWindow windowOf(const AntigravityWire::Group& group, const AntigravityWire::Bucket& bucket) {
    std::string label = bucket.name;
    LimitWindow::Kind kind = LimitWindow::Kind::model;
    std::optional<double> duration;
    if (bucket.window == "5h") {
        label = "5h";
        kind = LimitWindow::Kind::shortWindow;
        duration = 18'000;
    } else if (bucket.window == "weekly") {
        label = "Weekly";
        kind = LimitWindow::Kind::longWindow;
        duration = 604'800;
    }
    const std::optional<Time> resetsAt = bucket.resetTime ? internetDate(*bucket.resetTime) : std::nullopt;
    // LimitWindow::make clamps the used fraction into 0...1.
    return LimitWindow::make(bucket.id, group.name, std::move(label), 1.0 - bucket.remainingFraction, resetsAt,
                             duration, kind);
}

}  // namespace

std::vector<LimitWindow> AntigravityAdapter::windows(const AntigravityWire::UsageData& data) {
    std::vector<LimitWindow> windows;
    for (const auto& group : data.groups)
        for (const auto& bucket : group.buckets) windows.push_back(windowOf(group, bucket));
    return windows;
}

UsageSnapshot AntigravityAdapter::fetchUsage(const Profile& profile, const AdapterContext& context,
                                             std::stop_token stop) const {
    const auto make = [&](FetchOutcome outcome, std::optional<std::string> lastError,
                          std::vector<LimitWindow> windows = {}) {
        UsageSnapshot snapshot;
        snapshot.profileID = profile.id;
        snapshot.fetchedAt = context.now();
        snapshot.windows = std::move(windows);
        snapshot.outcome = std::move(outcome);
        snapshot.lastError = std::move(lastError);
        return snapshot;
    };
    // The reason goes into both the outcome and lastError, the raw output only into the outcome.
    const auto unavailable = [&](const std::string& reason, std::optional<std::string> raw = std::nullopt) {
        return make(FetchOutcome::unavailable(reason, std::move(raw)), reason);
    };

    ProcessResult result;
    try {
        // The lambda can run twice, the second time with another executable, so it builds the spec
        // from the command it is given.
        result = ToolCommand::startWithRetry(profile, context, stop, [&](const ToolCommand& command) {
            return context.runner->run(command.spec(usageArguments(), context), stop);
        });
    } catch (const CLILocatorError& error) {
        return unavailable(error.what());
    } catch (...) {
        // A fetch never throws: whatever else kept the command from running is this outcome.
        return unavailable("Could not run agy /usage");
    }

    const std::string output = result.stdoutText();
    // Before the time-out: a tool waiting for a sign-in may well be the one that timed out.
    if (output.find("Authentication required") != std::string::npos)
        return make(FetchOutcome::loggedOut(), "Not logged in");
    if (result.timedOut) return unavailable("agy /usage timed out");

    AntigravityWire::Envelope envelope;
    try {
        envelope = json::decode<AntigravityWire::Envelope>(json::parse(result.stdout));
    } catch (const std::exception&) {
        return unavailable("Unrecognized agy /usage output",
                           unicode::graphemePrefix(output + result.stderrText(), rawLimit));
    }
    // A success status without command data does not count as success; it falls through to the
    // error text or the status below.
    if (envelope.status == "SUCCESS" && envelope.command)
        return make(FetchOutcome::ok(), std::nullopt, windows(envelope.command->data));
    // An empty error text would leave the user with no reason at all; the status says more.
    if (envelope.error && !envelope.error->empty()) return unavailable(*envelope.error);
    return unavailable("agy /usage reported " + envelope.status);
}

}  // namespace zumbrel
