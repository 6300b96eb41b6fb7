#include <gtest/gtest.h>

#include "core/providers/FakeTool.hpp"
#include "core/providers/claude/ClaudeAdapter.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeTool;
using Env = FakeTool::Env;

Time utc(const char* text) {
    return *StoredDate::parse(text);
}

const Time now = utc("2025-03-09T12:00:00Z");  // 05:00 in Los Angeles, the day summer time begins

// What the real `claude auth status --json` printed for an empty configuration folder.
const std::string realLoggedOut = R"({
  "loggedIn": false,
  "authMethod": "none",
  "apiProvider": "firstParty",
  "analyticsDisabled": false,
  "projectsDirectory": "/tmp/cfg/projects",
  "configDirectory": "/tmp/cfg",
  "loginExpiresAt": null,
  "consoleProfileSignInOffered": true
}
)";

const std::string loggedIn = R"({"loggedIn": true, "authMethod": "claude.ai", "apiProvider": "firstParty",
  "email": "ann@example.com", "orgName": "Acme", "subscriptionType": "max", "loginExpiresAt": null})";

const Identity ann{"ann@example.com", "max", "Acme"};

std::string envelope(bool isError, const std::string& result) {
    return Json{{"is_error", isError}, {"result", result}, {"local_command", "usage"}, {"session_id", "x"}}.dump();
}

const std::string report =
    "Usage\n"
    "\n"
    "  Current session: 12.5% used \u00b7 resets 3:30pm (America/Los_Angeles)\n"
    "  Current week (all models): 40% used \u00b7 resets Mar 14 at 9am (America/Los_Angeles)\n"
    "  Current week (Sonnet only): 3% used\n"
    "\n"
    "  Run /upgrade for higher limits\n";

const std::vector<LimitWindow> reportWindows = {
    LimitWindow::make("session", std::nullopt, "Session", 0.125, utc("2025-03-09T22:30:00Z"), 18'000,
                      LimitWindow::Kind::shortWindow),
    LimitWindow::make("week-all", std::nullopt, "Week", 0.4, utc("2025-03-14T16:00:00Z"), 604'800,
                      LimitWindow::Kind::longWindow),
    LimitWindow::make("week-sonnet-only", std::nullopt, "Week (Sonnet only)", 0.03, std::nullopt, 604'800,
                      LimitWindow::Kind::model),
};

Profile profileIn(const FakeTool& tool) {
    return Profile::make(Provider::claude, "work", "Work",
                         ProfileHome::makePath(tool.file("profiles/claude-work").string()), ProfileState::active,
                         false, Time{});
}

Env baseEnvironment(const FakeTool& tool) {
    return {{"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"HOME", tool.file("home").string()},
            {"ANTHROPIC_API_KEY", "sk-ant-api03-base"},
            {"CLAUDE_CODE_OAUTH_TOKEN", "oauth-base"},
            {"ANTHROPIC_BASE_URL", "https://proxy.example"},
            {"CLAUDE_CONFIG_DIR", "/elsewhere"}};
}

// One outcome of the fetch: what the fake prints for each command, and the snapshot expected.
struct Row {
    std::string name;
    std::string authBody;   // shell text answering `auth status --json`
    std::string usageBody;  // shell text answering `-p /usage ...`
    std::map<std::string, std::string> files;
    FetchOutcome outcome;
    std::optional<std::string> lastError;
    bool identityKept;
    int runs;
    std::vector<LimitWindow> windows = {};
    std::chrono::milliseconds timeout = 10s;
};

TEST(ClaudeAdapter, EveryOutcomeOfAFetch) {
    const std::string longOutput(5000, 'x');
    const std::string longResult = "Error: " + std::string(4500, 'e');
    const std::vector<Row> rows = {
        {"the tool cannot be started", "", "", {}, FetchOutcome::unavailable("Could not run claude auth status"),
         "Could not run claude auth status", false, 0},
        {"authentication status hangs", "exec sleep 5", "", {}, FetchOutcome::unavailable("claude auth status timed out"),
         "claude auth status timed out", false, 1, {}, 300ms},
        {"authentication status is a crash message",
         "echo 'Segmentation fault'; echo 'core dumped' >&2; exit 139", "", {},
         FetchOutcome::unavailable("Unrecognized claude auth status output", "Segmentation fault\n"),
         "Unrecognized claude auth status output", false, 1},
        {"authentication status without loggedIn", "cat \"$0.auth\"", "", {{"bin/claude.auth", R"({"email":"a@b"})"}},
         FetchOutcome::unavailable("Unrecognized claude auth status output", R"({"email":"a@b"})"),
         "Unrecognized claude auth status output", false, 1},
        {"long unreadable authentication status is cut", "cat \"$0.auth\"", "", {{"bin/claude.auth", longOutput}},
         FetchOutcome::unavailable("Unrecognized claude auth status output", longOutput.substr(0, 4000)),
         "Unrecognized claude auth status output", false, 1},
        {"signed out, as the real tool says it", "cat \"$0.auth\"; exit 1", "", {{"bin/claude.auth", realLoggedOut}},
         FetchOutcome::loggedOut(), "Not logged in", false, 1},
        {"first-party API key without a source", "cat \"$0.auth\"", "",
         {{"bin/claude.auth", R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty",
                                  "email":"ann@example.com","orgName":"Acme","subscriptionType":"max"})"}},
         FetchOutcome::apiKey("api_key"), "Billing an API key (api_key), not the plan", true, 1},
        {"cloud provider", "cat \"$0.auth\"", "",
         {{"bin/claude.auth", R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"bedrock",
                                  "email":"ann@example.com","orgName":"Acme","subscriptionType":"max"})"}},
         FetchOutcome::apiKey("bedrock"), "Billing an API key (bedrock), not the plan", true, 1},
        {"key source that looks like a secret is redacted", "cat \"$0.auth\"", "",
         {{"bin/claude.auth", R"({"loggedIn":true,"authMethod":"api_key","apiKeySource":"sk-ant-api03-abcdefghijklmnop",
                                  "email":"ann@example.com","orgName":"Acme","subscriptionType":"max"})"}},
         FetchOutcome::apiKey("[redacted]"), "Billing an API key ([redacted]), not the plan", true, 1},
        {"the tool disappears before the usage command", "cat \"$0.auth\"; rm -f \"$0\"", "",
         {{"bin/claude.auth", loggedIn}}, FetchOutcome::unavailable("Could not run claude /usage"),
         "Could not run claude /usage", true, 1},
        {"usage command hangs", "cat \"$0.auth\"", "exec sleep 5", {{"bin/claude.auth", loggedIn}},
         FetchOutcome::unavailable("claude /usage timed out"), "claude /usage timed out", true, 2, {}, 1500ms},
        {"usage output is not JSON", "cat \"$0.auth\"", "printf 'oops'; printf 'boom' >&2; exit 1",
         {{"bin/claude.auth", loggedIn}}, FetchOutcome::unavailable("Unrecognized claude /usage output", "oopsboom"),
         "Unrecognized claude /usage output", true, 2},
        {"usage envelope without result", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn}, {"bin/claude.usage", R"({"is_error":false})"}},
         FetchOutcome::unavailable("Unrecognized claude /usage output", R"({"is_error":false})"),
         "Unrecognized claude /usage output", true, 2},
        {"usage error asking to sign in", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn}, {"bin/claude.usage", envelope(true, "Please run /LOGIN")}},
         FetchOutcome::loggedOut(), "Not logged in", true, 2},
        {"usage error with an invalid key", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn}, {"bin/claude.usage", envelope(true, "Invalid API key · Fix external API key")}},
         FetchOutcome::loggedOut(), "Not logged in", true, 2},
        {"other usage error", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn}, {"bin/claude.usage", envelope(true, longResult)}},
         FetchOutcome::unavailable("claude /usage reported an error", longResult.substr(0, 4000)),
         "claude /usage reported an error", true, 2},
        {"usage report", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn}, {"bin/claude.usage", envelope(false, report)}}, FetchOutcome::ok(),
         std::nullopt, true, 2, reportWindows},
        {"usage report without the all-models week", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn},
          {"bin/claude.usage", envelope(false, "Current session: 1% used\n")}},
         FetchOutcome::unavailable("Missing required limit(s): week-all", "Current session: 1% used\n"),
         "Missing required limit(s): week-all", true, 2},
        {"usage report with a line it cannot read", "cat \"$0.auth\"", "cat \"$0.usage\"",
         {{"bin/claude.auth", loggedIn},
          {"bin/claude.usage", envelope(false, "Current week (all models): 1% used\nWeekly: 5% used\n")}},
         FetchOutcome::unavailable("Unrecognized limit line: Weekly: 5% used",
                                   "Current week (all models): 1% used\nWeekly: 5% used\n"),
         "Unrecognized limit line: Weekly: 5% used", true, 2},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeTool tool("claude", Provider::claude);
        if (!row.authBody.empty()) {
            tool.script("case \"$1\" in\nauth) " + row.authBody + " ;;\n*) " + row.usageBody + " ;;\nesac");
        }
        for (const auto& [name, bytes] : row.files) tool.output(name, bytes);
        const auto context = tool.context(baseEnvironment(tool), now, row.timeout);

        const auto started = std::chrono::steady_clock::now();
        const UsageSnapshot snapshot = ClaudeAdapter().fetchUsage(profileIn(tool), context);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

        EXPECT_EQ(snapshot.outcome, row.outcome);
        EXPECT_EQ(snapshot.lastError, row.lastError);
        EXPECT_EQ(snapshot.identity, row.identityKept ? std::optional<Identity>(ann) : std::nullopt);
        EXPECT_EQ(snapshot.windows, row.windows);
        EXPECT_EQ(snapshot.profileID, profileIn(tool).id);
        EXPECT_EQ(snapshot.fetchedAt, now);
        EXPECT_TRUE(snapshot.extras.empty());
        EXPECT_EQ(snapshot.tokens, std::nullopt);
        EXPECT_EQ(snapshot.burnRates, std::nullopt);
        EXPECT_EQ(snapshot.attemptedAt, std::nullopt);
        EXPECT_EQ(tool.runs(), row.runs);
    }
}

TEST(ClaudeAdapter, MissingToolIsUnavailableWithTheLocatorsText) {
    const FakeTool tool("claude", Provider::claude);
    const auto context = tool.contextWithoutTool(baseEnvironment(tool), now);
    const std::string text = CLILocatorError::notFound(Provider::claude).what();

    const UsageSnapshot snapshot = ClaudeAdapter().fetchUsage(profileIn(tool), context);
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable(text));
    EXPECT_EQ(snapshot.lastError, text);
    EXPECT_EQ(snapshot.identity, std::nullopt);
    EXPECT_TRUE(snapshot.windows.empty());
    EXPECT_EQ(ClaudeAdapter().fetchIdentity(profileIn(tool), context), std::nullopt);
}

TEST(ClaudeAdapter, RunsBothCommandsInTheProfilesEnvironment) {
    const FakeTool tool("claude", Provider::claude);
    tool.script("case \"$1\" in\nauth) cat \"$0.auth\" ;;\n*) cat \"$0.usage\" ;;\nesac");
    tool.output("bin/claude.auth", loggedIn);
    tool.output("bin/claude.usage", envelope(false, report));
    const auto context = tool.context(baseEnvironment(tool), now);

    ASSERT_TRUE(ClaudeAdapter().fetchUsage(profileIn(tool), context).outcome.isOk());
    ASSERT_EQ(tool.runs(), 2);
    EXPECT_EQ(tool.arguments(1), (std::vector<std::string>{"auth", "status", "--json"}));
    EXPECT_EQ(tool.arguments(2),
              (std::vector<std::string>{"-p", "/usage", "--output-format", "json", "--no-session-persistence"}));
    const Env expected = {{"PATH", tool.file("bin").string() + ":/usr/bin:/bin"},
                          {"LANG", "C.UTF-8"},
                          {"HOME", tool.file("home").string()},
                          {"CLAUDE_CONFIG_DIR", tool.file("profiles/claude-work").string()}};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(tool.environment(run), expected);
        EXPECT_EQ(tool.workingFolder(run), tool.file("cwd").string());
    }
}

TEST(ClaudeAdapter, IdentityComesFromTheAuthenticationStatusAlone) {
    struct Case {
        std::string name;
        std::string authBody;
        std::string status;
        std::optional<Identity> expected;
        std::chrono::milliseconds timeout = 10s;
    };
    const Case cases[] = {
        {"signed in", "cat \"$0.auth\"", loggedIn, ann},
        {"signed in with an API key", "cat \"$0.auth\"",
         R"({"loggedIn":true,"authMethod":"api_key","email":"ann@example.com","orgName":"Acme","subscriptionType":"max"})",
         ann},
        {"signed in without details", "cat \"$0.auth\"", R"({"loggedIn":true})", Identity{}},
        {"signed out", "cat \"$0.auth\"; exit 1", realLoggedOut, std::nullopt},
        {"unreadable", "echo nope", "", std::nullopt},
        {"hangs", "exec sleep 5", "", std::nullopt, 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeTool tool("claude", Provider::claude);
        tool.script("case \"$1\" in\nauth) " + c.authBody + " ;;\n*) echo unexpected ;;\nesac");
        tool.output("bin/claude.auth", c.status);
        EXPECT_EQ(ClaudeAdapter().fetchIdentity(profileIn(tool), tool.context(baseEnvironment(tool), now, c.timeout)),
                  c.expected);
        EXPECT_EQ(tool.runs(), 1);
        EXPECT_EQ(tool.arguments(1), (std::vector<std::string>{"auth", "status", "--json"}));
    }
}

TEST(ClaudeAdapter, KeySource) {
    using Text = std::optional<std::string>;
    struct Case {
        Text authMethod, apiProvider, apiKeySource, expected;
    };
    const Case cases[] = {
        {"api_key", "firstParty", std::nullopt, "api_key"},
        {"api_key", "firstParty", "ANTHROPIC_API_KEY", "ANTHROPIC_API_KEY"},
        {"api_key_helper", std::nullopt, "apiKeyHelper", "apiKeyHelper"},
        {"third_party", std::nullopt, std::nullopt, "third_party"},
        {"claude.ai", "vertex", std::nullopt, "vertex"},
        {"api_key", "bedrock", "ANTHROPIC_API_KEY", "bedrock"},
        {"claude.ai", "firstParty", "ANTHROPIC_API_KEY", std::nullopt},
        {"oauth_token", std::nullopt, std::nullopt, std::nullopt},
        {"none", "firstParty", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "ANTHROPIC_API_KEY", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authMethod.value_or("-") + " " + c.apiProvider.value_or("-"));
        EXPECT_EQ(ClaudeAdapter::keySource(c.authMethod, c.apiProvider, c.apiKeySource), c.expected);
    }
}

TEST(ClaudeAdapter, LooksLoggedOut) {
    EXPECT_TRUE(ClaudeAdapter::looksLoggedOut("Please run /login"));
    EXPECT_TRUE(ClaudeAdapter::looksLoggedOut("Run /LOGIN to sign in"));
    EXPECT_TRUE(ClaudeAdapter::looksLoggedOut("Not Logged In"));
    EXPECT_TRUE(ClaudeAdapter::looksLoggedOut("Invalid API key · Fix external API key"));
    EXPECT_FALSE(ClaudeAdapter::looksLoggedOut("Rate limited, try again later"));
    EXPECT_FALSE(ClaudeAdapter::looksLoggedOut("login"));
    EXPECT_FALSE(ClaudeAdapter::looksLoggedOut(""));
}

}  // namespace
}  // namespace zumbrel
