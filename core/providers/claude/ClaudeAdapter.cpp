/*
 * Asks the tool who is signed in and then what its usage text says, and folds the answers into one
 * usage snapshot. fetchUsage goes through askAuthStatus first and ends there on a failure, a
 * signed-out account or one that bills a key. Only after that does it run the usage command,
 * decode the envelope and pass its text to ClaudeUsageParser. Snapshots carries the profile,
 * context and identity; the identity is filled in once the sign-in is confirmed, so earlier
 * snapshots have none. fetchIdentity uses the first step alone.
 */
#include "core/providers/claude/ClaudeAdapter.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/platform/Unicode.hpp"
#include "core/providers/ToolCommand.hpp"
#include "core/providers/claude/ClaudeUsageParser.hpp"
#include "core/support/Redaction.hpp"

namespace zumbrel {

void from_json(const Json& j, ClaudeCommandEnvelope& v) {
    v.isError = json::required<bool>(j, "is_error");
    v.result = json::required<std::string>(j, "result");
    v.localCommand = json::optional<std::string>(j, "local_command");
}

void from_json(const Json& j, ClaudeAdapter::AuthStatus& v) {
    v.loggedIn = json::required<bool>(j, "loggedIn");
    v.email = json::optional<std::string>(j, "email");
    v.orgName = json::optional<std::string>(j, "orgName");
    v.subscriptionType = json::optional<std::string>(j, "subscriptionType");
    v.authMethod = json::optional<std::string>(j, "authMethod");
    v.apiProvider = json::optional<std::string>(j, "apiProvider");
    v.apiKeySource = json::optional<std::string>(j, "apiKeySource");
}

namespace {

// How much of the tool's own output a failure keeps.
constexpr std::size_t rawLimit = 4000;

std::string cut(std::string_view text) {
    return unicode::graphemePrefix(text, rawLimit);
}

const std::vector<std::string>& authStatusArguments() {
    static const std::vector<std::string> arguments = {"auth", "status", "--json"};
    return arguments;
}

const std::vector<std::string>& usageArguments() {
    static const std::vector<std::string> arguments = {"-p", "/usage", "--output-format", "json",
                                                       "--no-session-persistence"};
    return arguments;
}

// Runs one command of the profile's tool to its end. Throws CLILocatorError when the tool cannot be
// found, ProcessError when it cannot be started.
ProcessResult runTool(const Profile& profile, const AdapterContext& context, std::stop_token stop,
                      const std::vector<std::string>& arguments) {
    // A retry calls the lambda again, so the arguments are copied into each spec and stay intact
    // for the second start.
    return ToolCommand::startWithRetry(profile, context, stop, [&](const ToolCommand& command) {
        return context.runner->run(command.spec(arguments, context), stop);
    });
}

// The record printed on standard output, or none when the output is not that JSON object.
template <class T>
std::optional<T> decodeOutput(const std::string& bytes) {
    // Malformed JSON and a missing required key both come out as none, so callers need a single
    // check.
    try {
        return json::decode<T>(json::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Identity identityOf(const ClaudeAdapter::AuthStatus& status) {
    // The values go by position: email, subscription type, organization. They must stay in step
    // with the order Identity expects.
    return Identity{status.email, status.subscriptionType, status.orgName};
}

// Builds the snapshots of one fetch; each is stamped with the context's clock when it is made.
struct Snapshots {
    // Held by reference, so the profile and context must outlive this object; both users create it
    // as a local within their own call.
    const Profile& profile;
    const AdapterContext& context;
    // Empty until fetchUsage sets it; make copies the current value, so snapshots built earlier
    // are not changed.
    std::optional<Identity> identity;

    UsageSnapshot make(FetchOutcome outcome, std::optional<std::string> lastError,
                       std::vector<LimitWindow> windows = {}) const {
        UsageSnapshot snapshot;
        snapshot.profileID = profile.id;
        snapshot.fetchedAt = context.now();
        snapshot.identity = identity;
        snapshot.windows = std::move(windows);
        snapshot.outcome = std::move(outcome);
        snapshot.lastError = std::move(lastError);
        return snapshot;
    }
    UsageSnapshot unavailable(const std::string& reason, std::optional<std::string> raw = std::nullopt) const {
        return make(FetchOutcome::unavailable(reason, std::move(raw)), reason);
    }
    UsageSnapshot loggedOut() const { return make(FetchOutcome::loggedOut(), "Not logged in"); }
};

// The authentication status of the profile's account, or the snapshot that ends the fetch.
struct AuthAnswer {
    // Exactly one of the two is set. Callers test failure first and may then dereference status.
    std::optional<ClaudeAdapter::AuthStatus> status;
    std::optional<UsageSnapshot> failure;
};

AuthAnswer askAuthStatus(const Snapshots& snapshots, std::stop_token stop) {
    ProcessResult result;
    try {
        result = runTool(snapshots.profile, snapshots.context, stop, authStatusArguments());
    } catch (const CLILocatorError& error) {
        return {std::nullopt, snapshots.unavailable(error.what())};
    } catch (...) {
        // A fetch never throws: whatever else kept the command from running is this outcome.
        return {std::nullopt, snapshots.unavailable("Could not run claude auth status")};
    }
    // Tested before decoding, since a tool that was cut short may have printed only part of its
    // answer.
    if (result.timedOut) return {std::nullopt, snapshots.unavailable("claude auth status timed out")};
    auto status = decodeOutput<ClaudeAdapter::AuthStatus>(result.stdout);
    if (!status) {
        return {std::nullopt, snapshots.unavailable("Unrecognized claude auth status output", cut(result.stdoutText()))};
    }
    return {std::move(status), std::nullopt};
}

// Independent of the locale, unlike std::tolower, and bytes outside A to Z stay as they are, so
// UTF-8 text passes through unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsIgnoringCase(std::string_view text, std::string_view phrase) {
    const auto found = std::search(text.begin(), text.end(), phrase.begin(), phrase.end(),
                                   [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return found != text.end();
}

}  // namespace

std::optional<std::string> ClaudeAdapter::keySource(const std::optional<std::string>& authMethod,
                                                    const std::optional<std::string>& apiProvider,
                                                    const std::optional<std::string>& apiKeySource) {
    // The provider is looked at before the method, so another provider wins whatever the method
    // is. With "firstParty", method "api_key" and no key source, the answer is "api_key".
    if (apiProvider && *apiProvider != "firstParty") return apiProvider;
    if (authMethod && (*authMethod == "api_key" || *authMethod == "api_key_helper" || *authMethod == "third_party"))
        return apiKeySource ? apiKeySource : authMethod;
    return std::nullopt;
}

bool ClaudeAdapter::looksLoggedOut(std::string_view text) {
    return containsIgnoringCase(text, "/login") || containsIgnoringCase(text, "not logged in") ||
           containsIgnoringCase(text, "invalid api key");
}

UsageSnapshot ClaudeAdapter::fetchUsage(const Profile& profile, const AdapterContext& context,
                                        std::stop_token stop) const {
    Snapshots snapshots{profile, context, std::nullopt};
    AuthAnswer auth = askAuthStatus(snapshots, stop);
    if (auth.failure) return std::move(*auth.failure);
    // Refers into auth, which therefore has to stay alive and unmoved while status is in use.
    const AuthStatus& status = *auth.status;
    if (!status.loggedIn) return snapshots.loggedOut();

    // From here on every snapshot names the signed-in account.
    snapshots.identity = identityOf(status);

    // A billed key ends the fetch before the usage command is run, with the account's identity but
    // no windows.
    if (const auto source = keySource(status.authMethod, status.apiProvider, status.apiKeySource)) {
        // The outcome and the message both take this text instead of the raw key source.
        const std::string shown = Redaction::source(*source);
        return snapshots.make(FetchOutcome::apiKey(shown), "Billing an API key (" + shown + "), not the plan");
    }

    ProcessResult result;
    try {
        result = runTool(profile, context, stop, usageArguments());
    } catch (...) {
        // A fetch never throws. Also a tool that vanished between the two commands: the account is
        // known, only the usage command could not run.
        return snapshots.unavailable("Could not run claude /usage");
    }
    if (result.timedOut) return snapshots.unavailable("claude /usage timed out");
    const auto envelope = decodeOutput<ClaudeCommandEnvelope>(result.stdout);
    if (!envelope) {
        return snapshots.unavailable("Unrecognized claude /usage output",
                                     cut(result.stdoutText() + result.stderrText()));
    }
    if (envelope->isError) {
        // Only the text of an error is searched for these phrases, so ordinary usage text that
        // happens to mention "/login" does not count as signed out.
        if (looksLoggedOut(envelope->result)) return snapshots.loggedOut();
        return snapshots.unavailable("claude /usage reported an error", cut(envelope->result));
    }

    // The clock is read after the command has finished. The parser needs it to place resets that
    // lack a year or a date: a bare time of day becomes today if still ahead, otherwise tomorrow.
    auto parsed = ClaudeUsageParser::parse(envelope->result, context.now());
    // parsed is not const, so the windows can be moved out of it into the snapshot.
    if (auto* windows = std::get_if<ClaudeUsageParser::Outcome::Parsed>(&parsed.value))
        return snapshots.make(FetchOutcome::ok(), std::nullopt, std::move(windows->windows));
    const auto& failure = std::get<ClaudeUsageParser::Outcome::Failure>(parsed.value);
    // The parser gives no partial result: one unreadable limit line or a missing required limit
    // makes the whole fetch unavailable, and the start of the usage text is kept with the outcome.
    return snapshots.unavailable(failure.message, cut(envelope->result));
}

std::optional<Identity> ClaudeAdapter::fetchIdentity(const Profile& profile, const AdapterContext& context,
                                                     std::stop_token stop) const {
    const Snapshots snapshots{profile, context, std::nullopt};
    const AuthAnswer auth = askAuthStatus(snapshots, stop);
    // The order of the two tests matters: status is empty when failure is set and must not be
    // dereferenced then.
    if (auth.failure || !auth.status->loggedIn) return std::nullopt;
    return identityOf(*auth.status);
}

}  // namespace zumbrel
