/*
 * Holds one short conversation with a Codex app server child process and turns its replies into a
 * usage snapshot or an identity. Both fetch methods start a session, put a guard on it that ends
 * the child, and open with the same handshake and account read. fetchUsage goes on to the rate
 * limits and then the token counts, decodes them with the CodexWire types, and lets windows,
 * extras and tokens convert them without touching the process. Its closing handlers sort errors
 * into signed out, exited early and the rest. Nothing is kept between calls but one compiled
 * pattern.
 */
#include "core/providers/codex/CodexAdapter.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "core/platform/Unicode.hpp"
#include "core/providers/ToolCommand.hpp"
#include "core/providers/WindowLabel.hpp"
#include "core/support/Redaction.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

namespace {

using CodexWire::AccountRead;
using CodexWire::Bucket;
using CodexWire::RateLimitsRead;
using CodexWire::UsageRead;

// Starts `codex app-server` for the profile as a session. Throws CLILocatorError when the tool
// cannot be found and the start's error (ProcessError) when it cannot be started.
std::unique_ptr<ProcessSession> startAppServer(const Profile& profile, const AdapterContext& context,
                                               std::stop_token stop) {
    // The spec is built inside the lambda from the command it is handed, so a further attempt with
    // another command starts that one.
    return ToolCommand::startWithRetry(profile, context, stop, [&](const ToolCommand& command) {
        return context.runner->session(
            command.spec({std::string(CodexAdapter::appServerArgument)}, context));
    });
}

// Ends the app server when the conversation is over, however it ended; its exit code is of no
// interest.
class EndsAppServer {
public:
    // Holds only a reference, so the session must outlive the guard; both callers declare the
    // guard after the owning pointer, which destroys it first.
    explicit EndsAppServer(ProcessSession& session) : session_(session) {}
    ~EndsAppServer() {
        try {
            session_.shutdown(CodexAdapter::shutdownGrace);
        } catch (...) {
            // A destructor must not throw, and how the server ended changes no answer.
        }
    }
    // A copy would shut the same session down once more when it is destroyed.
    EndsAppServer(const EndsAppServer&) = delete;
    EndsAppServer& operator=(const EndsAppServer&) = delete;

private:
    ProcessSession& session_;
};

// The failure of a conversation whose child went away before answering, with the child's error
// output. The child is ended first: its output may end a moment before the last of its error output
// has been read, and ending it waits for that.
JSONRPCClient::Error exitedEarly(ProcessSession& session) {
    try {
        session.shutdown(CodexAdapter::shutdownGrace);
    } catch (...) {
        // The conversation's failure is the one to report, however the ending went.
    }
    // The tail must be read after the shutdown. As a closed error, it gets the fixed sentence from
    // describe(), while raw() passes the tail on, or none when it is empty.
    return JSONRPCClient::Error::closed(session.stderrTail());
}

// The opening of every conversation: the handshake, then who is signed in.
AccountRead readAccount(JSONRPCClient& client, std::stop_token stop) {
    // The reply's content is dropped, but waiting for it keeps the order of the handshake: the
    // initialized notification goes out only after the server has answered, and a failure here
    // throws before anything else is asked.
    client.request(CodexWire::initializeMethod, CodexWire::initializeParams(), stop);
    client.notify(CodexWire::initializedNotification);
    return AccountRead::decode(client.request(CodexWire::accountReadMethod, {}, stop));
}

// Needs `read.account` to be set, as it is dereferenced unchecked; both callers return beforehand
// when it is empty. The organization comes from the workspace routing beside the account and stays
// unset without it.
Identity identityOf(const AccountRead& read) {
    Identity identity;
    identity.email = read.account->email;
    identity.plan = read.account->planType;
    if (read.workspaceRouting) identity.organization = read.workspaceRouting->chatgptAccountId;
    return identity;
}

// Counts graphemes, not bytes, so the cut does not fall inside a multi-byte character.
std::string cut(std::string_view text) {
    return unicode::graphemePrefix(text, CodexAdapter::rawLimit);
}

// A reset time from the server, in seconds since 1970. Only instants that a stored date can hold
// (years 1 to 9999) are taken; anything else (1e300, not finite) is no reset time at all.
std::optional<Time> resetTime(std::optional<double> seconds) {
    using namespace std::chrono;
    // The accepted range is -62135596800 up to, but not including, 253402300800, the first second
    // of year 10000.
    constexpr double earliest = static_cast<double>(
        duration_cast<std::chrono::seconds>(sys_days{year{1} / January / 1}.time_since_epoch()).count());
    constexpr double latest = static_cast<double>(
        duration_cast<std::chrono::seconds>(sys_days{year{10000} / January / 1}.time_since_epoch()).count());
    // Runs before the conversion, so that only values in range reach it. NaN needs the isfinite
    // test, because both comparisons are false for it.
    if (!seconds || !std::isfinite(*seconds) || *seconds < earliest || *seconds >= latest) return std::nullopt;
    return Time{} + secondsToDuration(*seconds);
}

// The zero padding matters, since tokens() compares these keys as text with the server's
// startDate: 2 January 2025 must give "2025-01-02", not "2025-1-2".
std::string dayKey(date::local_days day) {
    const date::year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

// A sum can overflow only when both numbers have the same sign, so the sign of `b` alone tells
// which end was passed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the
// minimum.
long long saturatingAdd(long long a, long long b) {
    long long sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

// Compiled on first use and then shared. It ignores case and matches phrases anywhere in a
// message, such as "Please sign in" or "login is required". Compiling may throw, so the call
// belongs inside the caller's try.
const Regex& loggedOutPattern() {
    static const Regex pattern(
        "(?i)\\b(not logged in|logged out|log ?in (is )?required|please (log|sign) ?in|run `?codex login)\\b");
    return pattern;
}

}  // namespace

bool CodexAdapter::saysLoggedOut(std::string_view message) {
    try {
        return loggedOutPattern().search(message).has_value();
    } catch (const RegexError&) {
        // When the pattern cannot be applied, the message counts as not signed out and is then
        // reported as an ordinary server error.
        return false;
    }
}

// The closed and garbage sentences leave out the error's own text because raw() carries it. The
// other two include it, as with code -5 and text "busy": "codex app-server error -5: busy".
std::string CodexAdapter::describe(const JSONRPCClient::Error& error) {
    using Kind = JSONRPCClient::Error::Kind;
    switch (error.kind()) {
    case Kind::closed: return "codex app-server exited or timed out before answering";
    case Kind::rpc: return "codex app-server error " + std::to_string(error.code()) + ": " + error.text();
    case Kind::garbage: return "codex app-server printed unexpected output";
    case Kind::malformed: return "Malformed " + error.method() + " response: " + error.text();
    }
    return error.what();
}

std::optional<std::string> CodexAdapter::raw(const JSONRPCClient::Error& error) {
    using Kind = JSONRPCClient::Error::Kind;
    switch (error.kind()) {
    case Kind::closed: return error.text().empty() ? std::nullopt : std::optional(error.text());
    case Kind::garbage: return error.text();
    case Kind::rpc:
    case Kind::malformed: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<LimitWindow> CodexAdapter::windows(const RateLimitsRead& limits) {
    // Keys in code-point order (byte order of UTF-8), with the general bucket taken out first.
    std::map<std::string, const Bucket*> buckets;
    // A map that is present wins even when it is empty, which gives no windows at all; the main
    // bucket is then not consulted.
    if (limits.rateLimitsByLimitId) {
        // The map holds pointers into `limits`, not copies, so they are good only while the
        // argument lives and must not leave this function.
        for (const auto& [key, bucket] : *limits.rateLimitsByLimitId) buckets.emplace(key, &bucket);
    } else {
        buckets.emplace(limits.rateLimits.limitId.value_or(std::string(generalLimitID)), &limits.rateLimits);
    }
    std::vector<std::pair<std::string, const Bucket*>> ordered;
    // With the keys "a", "codex" and "z" the order becomes "codex", "a", "z". Erasing the general
    // entry keeps the loop below from adding it twice.
    if (const auto general = buckets.find(std::string(generalLimitID)); general != buckets.end()) {
        ordered.emplace_back(*general);
        buckets.erase(general);
    }
    for (const auto& entry : buckets) ordered.emplace_back(entry);

    std::vector<LimitWindow> result;
    for (const auto& [key, bucket] : ordered) {
        const bool general = key == generalLimitID;
        // The slot name becomes part of the window's id, as in "codex/primary", which keeps a
        // bucket's two windows apart.
        const std::pair<const char*, const std::optional<CodexWire::Window>*> slots[] = {
            {"primary", &bucket->primary}, {"secondary", &bucket->secondary}};
        for (const auto& [slot, window] : slots) {
            if (!*window) continue;
            const auto minutes = (*window)->windowDurationMins;
            std::string label = WindowLabel::forMinutes(minutes);
            if (bucket->limitName) label = *bucket->limitName + " \u00B7 " + label;
            // A window length below a minute is no length (the label says "Window" then too).
            std::optional<double> duration;
            // Minutes become seconds: 300 gives 18000. Zero, negative and missing lengths leave
            // the duration unset.
            if (minutes && *minutes >= 1) duration = static_cast<double>(*minutes) * 60.0;
            LimitWindow::Kind kind = LimitWindow::Kind::model;
            // Only the general bucket is split by length, at one day: 300 minutes is a short
            // window, 1440 or 10080 a long one, and a missing length counts as short. Windows of
            // other buckets stay of kind model, whatever their length.
            if (general)
                kind = minutes && *minutes >= 1440 ? LimitWindow::Kind::longWindow : LimitWindow::Kind::shortWindow;
            // The server reports percent and the window takes a fraction, so 42 becomes 0.42.
            result.push_back(LimitWindow::make(key + "/" + slot, key, std::move(label),
                                               (*window)->usedPercent / 100.0, resetTime((*window)->resetsAt),
                                               duration, kind));
        }
    }
    return result;
}

std::vector<UsageExtra> CodexAdapter::extras(const RateLimitsRead& limits) {
    std::vector<UsageExtra> result;
    // Comparing the optionals with true makes a missing flag count as false. Either flag is
    // enough, so an unlimited account is listed even without hasCredits, with "0" standing in for
    // a missing balance.
    if (const auto& credits = limits.rateLimits.credits;
        credits && (credits->hasCredits == true || credits->unlimited == true)) {
        result.emplace_back().value.emplace<UsageExtra::Credits>(
            UsageExtra::Credits{credits->balance.value_or("0"), credits->unlimited == true});
    }
    // A missing, zero or negative count adds no entry.
    if (const auto& resets = limits.rateLimitResetCredits;
        resets && resets->availableCount && *resets->availableCount > 0) {
        result.emplace_back().value.emplace<UsageExtra::ResetCredits>(
            UsageExtra::ResetCredits{*resets->availableCount});
    }
    return result;
}

std::optional<TokenTotals> CodexAdapter::tokens(const UsageRead& usage, Time now, const TimeZone* timeZone) {
    if (!usage.dailyUsageBuckets) return std::nullopt;
    // The zone is applied before rounding down to a day: 03:00 UTC on 2 January is still 1 January
    // at eight hours behind UTC. Without a zone the UTC day is relabelled as a local day so that
    // both branches have one type.
    const date::local_days today =
        timeZone ? date::floor<date::days>(timeZone->toLocal(now))
                 : date::local_days{date::floor<date::days>(now).time_since_epoch()};
    const std::string todayKey = dayKey(today);
    std::vector<std::string> weekKeys;
    // Steps back in calendar days, not in spans of 24 hours, so clock changes do not matter and
    // month ends come out right: two days before 2025-03-02 is 2025-02-28.
    for (int back = 0; back < 7; ++back) weekKeys.push_back(dayKey(today - date::days{back}));

    TokenTotals totals;
    totals.scope = TokenTotals::Scope::account;
    // Today's entry counts in both totals, and several entries for one date add up. Dates outside
    // the seven keys, future ones included, are ignored.
    for (const auto& day : *usage.dailyUsageBuckets) {
        if (day.startDate == todayKey) totals.today = saturatingAdd(totals.today, day.tokens);
        for (const auto& key : weekKeys) {
            if (day.startDate == key) {
                totals.last7Days = saturatingAdd(totals.last7Days, day.tokens);
                break;
            }
        }
    }
    return totals;
}

UsageSnapshot CodexAdapter::fetchUsage(const Profile& profile, const AdapterContext& context,
                                       std::stop_token stop) const {
    UsageSnapshot snapshot;
    snapshot.profileID = profile.id;
    // Returns a copy of the snapshot as filled so far, so whatever was learnt before a failure,
    // such as the identity, is still delivered with it. The fetch time is that of the ending, not
    // of the start.
    const auto finish = [&](FetchOutcome outcome, std::optional<std::string> lastError) {
        snapshot.outcome = std::move(outcome);
        snapshot.lastError = std::move(lastError);
        snapshot.fetchedAt = context.now();
        return snapshot;
    };
    const auto unavailable = [&](std::string reason, std::optional<std::string> rawText) {
        // Copied first because the next line moves `reason` into the outcome.
        std::string error = reason;
        return finish(FetchOutcome::unavailable(std::move(reason), std::move(rawText)), std::move(error));
    };
    const auto failed = [&](const JSONRPCClient::Error& error) {
        std::optional<std::string> rawText = raw(error);
        if (rawText) rawText = cut(*rawText);
        return unavailable(describe(error), std::move(rawText));
    };

    std::unique_ptr<ProcessSession> session;
    try {
        session = startAppServer(profile, context, stop);
    } catch (const std::exception& error) {
        // Not found (CLILocatorError) or not started (ProcessError): the error's own sentence.
        return unavailable(error.what(), std::nullopt);
    }
    // Stands outside the try block so that the child is still running under guard when the
    // handlers below call exitedEarly(). On that path shutdown is called twice on one session,
    // which it has to bear.
    const EndsAppServer ends(*session);

    try {
        JSONRPCClient client(*session);
        const AccountRead account = readAccount(client, stop);
        if (!account.account) return finish(FetchOutcome::loggedOut(), std::string(notLoggedIn));
        snapshot.identity = identityOf(account);

        // A missing type is taken as a plan account. Any type other than "chatgpt" ends the fetch
        // here, before limits are requested, but with the identity already set.
        if (account.account->type && *account.account->type != planAccountType) {
            std::string source = Redaction::source(*account.account->type);
            std::string error = "Billing an API key (" + source + "), not the plan";
            return finish(FetchOutcome::apiKey(std::move(source)), std::move(error));
        }

        // The reply is kept as bytes so that it can be shown if decoding fails. The request stays
        // outside the inner try, leaving its own errors to the outer handlers.
        const std::string limitBytes = client.request(CodexWire::rateLimitsReadMethod, {}, stop);
        std::optional<RateLimitsRead> limits;
        try {
            limits = RateLimitsRead::decode(limitBytes);
        } catch (const std::exception&) {
            // Sanitizing comes before cutting, so the length limit applies to the text that is
            // actually kept.
            return unavailable(std::string(rateLimitsUnrecognized), cut(unicode::sanitize(limitBytes)));
        }

        // The token counts are a bonus: without them the snapshot is complete all the same.
        std::optional<UsageRead> usage;
        // This also absorbs a server that goes away or a stop requested during this last question;
        // the limits are already decoded, so the fetch still succeeds.
        try {
            usage = UsageRead::decode(client.request(CodexWire::usageReadMethod, {}, stop));
        } catch (const std::exception&) {
        }

        snapshot.windows = windows(*limits);
        snapshot.extras = extras(*limits);
        if (usage) snapshot.tokens = tokens(*usage, context.now(), context.timeZone);
        // Only an explicit false blocks; a missing flag counts as allowed. The test comes after
        // the snapshot is filled, so a blocked account still shows its windows, extras and tokens.
        if (limits->ordinaryUsageAllowed == false) return unavailable(std::string(usageBlocked), std::nullopt);
        return finish(FetchOutcome::ok(), std::nullopt);
    } catch (const JSONRPCClient::Error& error) {
        // Sign-out is looked for only in errors the server itself sent back, since other kinds
        // carry no server verdict on the account.
        if (error.kind() == JSONRPCClient::Error::Kind::rpc && saysLoggedOut(error.text()))
            return finish(FetchOutcome::loggedOut(), std::string(notLoggedIn));
        // The caught error is replaced by one that carries the child's error output, which is
        // complete only once the child has ended.
        if (error.kind() == JSONRPCClient::Error::Kind::closed) return failed(exitedEarly(*session));
        return failed(error);
    } catch (const std::system_error& error) {
        // A child that is gone before it could be written to has exited before answering, just as
        // one whose output ended while we waited.
        if (error.code() == std::errc::broken_pipe) return failed(exitedEarly(*session));
        return unavailable(std::string(unrecognizedPrefix) + error.what(), std::nullopt);
    } catch (const std::exception& error) {
        // An account reply that cannot be decoded ends here, as it has no handler of its own,
        // unlike the rate limits.
        return unavailable(std::string(unrecognizedPrefix) + error.what(), std::nullopt);
    }
}

std::optional<Identity> CodexAdapter::fetchIdentity(const Profile& profile, const AdapterContext& context,
                                                    std::stop_token stop) const {
    std::unique_ptr<ProcessSession> session;
    try {
        session = startAppServer(profile, context, stop);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const EndsAppServer ends(*session);
    try {
        JSONRPCClient client(*session);
        // Stops after the account read and does not look at the account type, so an API key
        // account yields an identity too. Failures and a signed-out account look the same to the
        // caller: none.
        const AccountRead account = readAccount(client, stop);
        if (!account.account) return std::nullopt;
        return identityOf(account);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zumbrel
