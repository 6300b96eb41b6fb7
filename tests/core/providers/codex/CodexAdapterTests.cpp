/*
 * Checks the Codex adapter at three levels: whole conversations with a shell script that plays
 * `codex app-server`, an in-process session whose writes can be made to fail, and the static
 * functions that turn CodexWire values into windows, extras, token totals and error texts. The
 * script and the tests talk through files in one temporary folder: a test puts its answers there
 * before the adapter starts the child, and reads the recorded requests, environment and pid
 * afterwards. The clock is fixed and the time zone is handed in, so expected snapshots can be
 * compared as a whole.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/process/ProcessTestSupport.hpp"
#include "core/providers/codex/CodexTestSupport.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/providers/codex/CodexAdapter.hpp"
#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::becomesGone;
using testing::FakeRunner;
using testing::FakeSession;
using testing::makeExecutable;
using testing::readFile;
using testing::secondsSince;
using testing::TempDir;
using testing::writeFile;
using Env = std::map<std::string, std::string>;

// The parts are read as UTC, since sys_days counts days from the epoch without any zone: at(2025,
// 6, 1, 20, 30) is 2025-06-01T20:30Z.
Time at(int y, unsigned m, unsigned d, int hour, int minute) {
    using namespace std::chrono;
    return time_point_cast<microseconds>(sys_days{year{y} / month{m} / day{d}} + hours(hour) + minutes(minute));
}

// Takes a double because the tests also need parts of a second, such as 1749300000.25, and times
// before 1970, such as -86400.
Time epochSeconds(double s) {
    return Time{} + secondsToDuration(s);
}

// Hands out one in-process session that the test keeps looking at after the adapter has let go of
// it, and records the spec it was asked to start.
class OneSessionRunner final : public ProcessRunner {
public:
    explicit OneSessionRunner(std::shared_ptr<FakeSession> session) : session_(std::move(session)) {}
    // The adapter has to talk through session(). The failed-write test gives the locator this
    // runner too, so finding the tool by running a process would also end up here and throw.
    ProcessResult run(const ProcessSpec&, std::stop_token) override { throw std::logic_error("unused"); }
    // The spec is stored before a session is handed out, so a test can count the starts and look
    // at the arguments, environment, folder and timeout.
    std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) override {
        specs.push_back(spec);
        // The caller gets a new wrapper that it owns and may destroy at will. The FakeSession
        // behind it stays alive through session_, and a second call would share that same fake.
        return std::make_unique<Shared>(session_);
    }
    std::vector<ProcessSpec> specs;

private:
    // Passes each call on to the shared fake and keeps no state of its own, so destroying the
    // wrapper gives up one reference and leaves the fake's record of shutdowns readable.
    class Shared final : public ProcessSession {
    public:
        explicit Shared(std::shared_ptr<FakeSession> fake) : fake_(std::move(fake)) {}
        std::int32_t pid() const override { return fake_->pid(); }
        std::shared_ptr<LineStream> lines() override { return fake_->lines(); }
        void write(std::string_view text) override { fake_->write(text); }
        std::string stderrTail() const override { return fake_->stderrTail(); }
        std::int32_t waitForExit(std::stop_token stop) override { return fake_->waitForExit(stop); }
        std::int32_t shutdown(Duration grace) override { return fake_->shutdown(grace); }

    private:
        std::shared_ptr<FakeSession> fake_;
    };
    std::shared_ptr<FakeSession> session_;
};

// The UTC date and the Tokyo date differ at this instant, so a token count that used the UTC day
// would not reach the expected sums.
const Time fixedNow = at(2025, 6, 1, 20, 30);  // 05:30 on 2 June in Tokyo

// @ID@ is filled in by the script with the id of the request it answers, so these texts don't
// depend on how the adapter numbers its requests.
const char* const initializeAnswer =
    R"({"id":@ID@,"result":{"userAgent":"zumbrel/0.177.3","codexHome":"/x","platformFamily":"unix"}})";
// Two lines: first a notification, with a method and no id, then the real answer. The conversation
// has to pass over the first and wait for the second. The identity takes its account id from
// workspaceRouting.chatgptAccountId, not from userId.
const char* const planAccountAnswer =
    R"({"method":"configWarning","params":{"summary":"Codex could not find bubblewrap on PATH.","details":null}})"
    "\n"
    R"({"id":@ID@,"result":{"account":{"type":"chatgpt","email":"ann@example.com","planType":"pro"},)"
    R"("userId":"u-1","requiresOpenaiAuth":true,"workspaceRouting":{"chatgptAccountId":"acct-1","backendOrigin":"o"}}})";
// The "codex" bucket is given twice, alone under rateLimits and again in the list by id, where it
// also has a weekly window. Taking windows from both would show its 5h limit twice. The model's
// bucket is written first but has to come out last, and its 130 percent has to come out as a share
// of 1.
const char* const rateLimitsAnswer =
    R"({"id":@ID@,"result":{"rateLimits":{"limitId":"codex","primary":{"usedPercent":42,"windowDurationMins":300,)"
    R"("resetsAt":1748812200},"credits":{"hasCredits":true,"unlimited":false,"balance":"12.50"}},)"
    R"("rateLimitsByLimitId":{"gpt-5-codex-mini":{"limitId":"gpt-5-codex-mini","limitName":"GPT-5-Codex-Mini",)"
    R"("primary":{"usedPercent":130,"windowDurationMins":300}},"codex":{"limitId":"codex","primary":)"
    R"({"usedPercent":42,"windowDurationMins":300,"resetsAt":1748812200},"secondary":{"usedPercent":10,)"
    R"("windowDurationMins":10080,"resetsAt":1749300000}}},"rateLimitResetCredits":{"availableCount":2},)"
    R"("ordinaryUsageAllowed":true}})";
// Tokyo's today is 2 June; 1 June is yesterday there (and today in UTC).
const char* const usageAnswer = R"({"id":@ID@,"result":{"dailyUsageBuckets":[{"startDate":"2025-06-02","tokens":100},)"
                                R"({"startDate":"2025-06-01","tokens":20},{"startDate":"2025-05-27","tokens":3},)"
                                R"({"startDate":"2025-05-26","tokens":4000},{"startDate":"2025-06-03","tokens":50000},)"
                                R"({"startDate":"2025-06-02","tokens":5}],"summary":{}}})";

// Replaces the first match. If from isn't found, the test is marked as failed, because the
// unchanged answer would otherwise quietly test something else; the text is still returned so that
// the table can be built.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    return pos == std::string::npos ? text : text.replace(pos, from.size(), to);
}

// What rateLimitsAnswer has to become. Minutes turn into seconds: 300 gives 18,000 and "5h",
// 10,080 gives 604,800 and "Weekly". The window of the model's bucket also lasts 5 hours, but it
// is Kind::model and carries the limit's name before its length.
std::vector<LimitWindow> expectedWindows() {
    using Kind = LimitWindow::Kind;
    return {
        LimitWindow::make("codex/primary", "codex", "5h", 0.42, epochSeconds(1748812200), 18000, Kind::shortWindow),
        LimitWindow::make("codex/secondary", "codex", "Weekly", 0.1, epochSeconds(1749300000), 604800,
                          Kind::longWindow),
        LimitWindow::make("gpt-5-codex-mini/primary", "gpt-5-codex-mini", "GPT-5-Codex-Mini \u00B7 5h", 1, std::nullopt,
                          18000, Kind::model),
    };
}

// Credits come before resets, and the order matters because the vectors are compared. The balance
// stays text, so "12.50" keeps its last zero.
std::vector<UsageExtra> expectedExtras() {
    return {UsageExtra{UsageExtra::Credits{"12.50", false}}, UsageExtra{UsageExtra::ResetCredits{2}}};
}

// A fake `codex app-server`: a shell script that records its arguments, environment and folder,
// logs every line it is sent, and answers a request whose method has an answer file (the method
// with "/" as "_") with that file's lines, @ID@ replaced by the request's id. A file "start" is
// sourced before the first line is read; a file "linger" keeps it running after its input ends.
class CodexFakeServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The script writes its records into this folder and doesn't create it itself, so it must
        // exist before the child starts.
        fs::create_directories(server);
        fs::create_directories(profileHome);
        // The id is cut out only when the line begins with {"id": and digits, so the "initialized"
        // notification gets no answer. When the adapter closes the input, read fails, the loop
        // ends and the script exits, unless "linger" is there. "start" is sourced, not run as a
        // child, so an exit in it ends the server itself and a trap in it stays in force. The
        // folder's path sits in single quotes and must not contain one.
        makeExecutable(tool,
                       "#!/bin/sh\n"
                       "dir='" +
                           server.string() +
                           "'\n"
                           R"SH(printf '%s\n' "$@" > "$dir/args"
env > "$dir/env"
pwd > "$dir/cwd"
echo $$ > "$dir/pid"
if [ -f "$dir/start" ]; then . "$dir/start"; fi
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$dir/requests"
  id=$(printf '%s\n' "$line" | sed -n 's/^{"id":\([0-9]*\),.*/\1/p')
  method=$(printf '%s\n' "$line" | sed -n 's/.*"method":"\([^"]*\)".*/\1/p' | tr / _)
  if [ -n "$id" ] && [ -f "$dir/$method" ]; then sed "s/@ID@/$id/g" "$dir/$method"; fi
done
if [ -f "$dir/linger" ]; then while :; do sleep 0.05; done; fi
)SH");
        // Written for each test, so a test adds just the answers after the handshake. One that
        // needs a different handshake overwrites this file.
        answer("initialize", initializeAnswer);
    }

    // The change of "/" to "_" has to match the tr call in the script, or the script finds no file
    // and stays silent. The file is looked up for each request, so answers can be changed between
    // two fetches of one test.
    void answer(const std::string& method, const std::string& lines) {
        std::string name = method;
        for (char& c : name)
            if (c == '/') c = '_';
        // The closing newline makes the last line complete; a caller passes its text without one.
        writeFile(server / name, lines + "\n");
    }
    void answerPlanAccount() {
        answer("account/read", planAccountAnswer);
        answer("account/rateLimits/read", rateLimitsAnswer);
        answer("account/usage/read", usageAnswer);
    }
    // Call this before the fetch. The script sources the file ahead of reading any request, so
    // "exit 0" here gives a server that has received nothing.
    void onStart(const std::string& script) { writeFile(server / "start", script + "\n"); }

    // The default timeout is far longer than a conversation with the script needs, so a test that
    // isn't about time shouldn't run into it. Tests of the time limit pass their own.
    AdapterContext context(Duration timeout = 20s, const TimeZone* zone = TimeZone::named("Asia/Tokyo"),
                           std::map<Provider, fs::path> overrides = {}) const {
        // No overrides means the fake tool. A test that wants a locator without any override
        // therefore can't get it from here and builds its own context.
        if (overrides.empty()) overrides = {{Provider::codex, tool}};
        // The fake runner and a search folder that is never created keep a codex installed on the
        // machine out of the tests.
        auto locator = std::make_shared<CLILocator>(std::make_shared<FakeRunner>(), std::move(overrides), "/bin/sh",
                                                    temp / "home", "ann", std::vector<fs::path>{temp / "nothing-here"});
        // The fixture doesn't create state/poll-cwd, yet the script has to report it as its
        // working folder, so it must be made on the way to starting the child.
        return AdapterContext(
            std::make_shared<LiveProcessRunner>(), locator, baseEnvironment, temp / "home", [] { return fixedNow; },
            zone, timeout, temp / "home/state/poll-cwd");
    }

    Profile profile() const {
        return Profile::make(Provider::codex, "work", "Work", ProfileHome::makePath(profileHome.string()),
                             ProfileState::active, false, Time{});
    }

    // The script creates "requests" with its first line, so a missing file means that it ended
    // before reading anything. The log is appended to across starts: check it before a second
    // fetch, or clear the folder in between.
    std::vector<std::string> requestLines() const {
        if (!fs::exists(server / "requests")) return {};
        std::vector<std::string> lines;
        std::istringstream in(readFile(server / "requests"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> requestMethods() const {
        std::vector<std::string> methods;
        // Parsing throws on a line that isn't JSON, so a broken message fails the test here.
        for (const auto& line : requestLines()) methods.push_back(Json::parse(line).at("method"));
        return methods;
    }
    // The script overwrites "env" at each start, so this shows the latest child.
    Env recordedEnvironment() const {
        Env env;
        std::istringstream in(readFile(server / "env"));
        // Splits at the first "=", because a value may contain more of them. A line without one,
        // such as the rest of a value that spans lines, is left out.
        for (std::string line; std::getline(in, line);)
            if (const auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
        return env;
    }

    // Has to stay above the paths below: members are initialized in the order they are declared,
    // and these are built from temp.
    TempDir temp;
    const fs::path server = temp / "server";
    const fs::path tool = temp / "tools/bin/codex";
    const fs::path profileHome = temp / "zumbrel/profiles/codex-work";
    // A mix of variables: PATH, LC_ALL and HOME have to reach the child, the key, token and
    // base-URL entries have to be dropped, and CODEX_HOME has to be replaced by the profile's
    // folder, or removed for the default setup.
    Env baseEnvironment{{"PATH", "/usr/bin:/bin"},          {"LC_ALL", "C"},
                        {"HOME", (temp / "home").string()}, {"OPENAI_API_KEY", "sk-secret"},
                        {"CODEX_ACCESS_TOKEN", "token"},    {"OPENAI_BASE_URL", "https://elsewhere.invalid"},
                        {"CODEX_HOME", "/somewhere/else"},  {"CODEX_API_KEY", "sk-codex"}};
    const CodexAdapter adapter{};
};

// The methods in the order the server has to see them. "initialized" is a notification without an
// id, so the adapter must send the next request without waiting for a reply to it.
const std::vector<std::string> fullConversation = {"initialize", "initialized", "account/read",
                                                   "account/rateLimits/read", "account/usage/read"};
// A conversation stops as soon as its outcome is settled. These shorter lists let a test show that
// nothing was asked after that point.
const std::vector<std::string> untilAccount = {"initialize", "initialized", "account/read"};
const std::vector<std::string> untilLimits = {"initialize", "initialized", "account/read", "account/rateLimits/read"};

TEST_F(CodexFakeServer, ReadsAPlanAccountsIdentityLimitsExtrasAndTokens) {
    answerPlanAccount();
    const auto ctx = context();
    const auto snapshot = adapter.fetchUsage(profile(), ctx);

    // Built from an empty snapshot and compared as a whole, so a field that isn't set here, such
    // as lastError or burnRates, must also be left alone by the adapter.
    UsageSnapshot expected;
    expected.profileID = profile().id;
    expected.fetchedAt = fixedNow;
    expected.identity = Identity{"ann@example.com", "pro", "acct-1"};
    expected.windows = expectedWindows();
    expected.extras = expectedExtras();
    // Today in Tokyo is 2 June, listed twice: 100 + 5 = 105. The week runs from 27 May to 2 June:
    // 105 + 20 + 3 = 128. The 4000 of 26 May is a day too old and the 50000 of 3 June lies in the
    // future, so a mistake by one day at either end shows up at once.
    expected.tokens = TokenTotals{105, 128, TokenTotals::Scope::account};
    expected.outcome = FetchOutcome::ok();
    EXPECT_EQ(snapshot, expected);

    // Exactly these messages, in this order; then the child was ended.
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{
                  R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"zumbrel","version":"0.6.19"}}})",
                  R"({"method":"initialized","params":{}})",
                  R"({"id":2,"method":"account/read","params":{}})",
                  R"({"id":3,"method":"account/rateLimits/read","params":{}})",
                  R"({"id":4,"method":"account/usage/read","params":{}})",
              }));
    // The script stored its own pid with $$, so this checks the very process that answered and
    // shows that the fetch leaves no child behind.
    EXPECT_TRUE(becomesGone(std::stoi(readFile(server / "pid"))));

    // The command line, folder and environment of the profile.
    EXPECT_EQ(readFile(server / "args"), "app-server\n");
    // The newline comes from pwd, as the one after "app-server" comes from printf; readFile
    // returns the text with it.
    EXPECT_EQ(readFile(server / "cwd"), (temp / "home/state/poll-cwd").string() + "\n");
    const Env env = recordedEnvironment();
    EXPECT_EQ(env.at("CODEX_HOME"), profileHome.string());
    // The tool's own folder goes in front of the inherited PATH, which is otherwise kept as it
    // was.
    EXPECT_EQ(env.at("PATH"), tool.parent_path().string() + ":/usr/bin:/bin");
    EXPECT_EQ(env.at("HOME"), (temp / "home").string());
    EXPECT_EQ(env.at("LC_ALL"), "C");
    // All four are set in baseEnvironment, so their absence shows that they were taken out and not
    // merely never there.
    for (const char* removed : {"OPENAI_API_KEY", "CODEX_API_KEY", "CODEX_ACCESS_TOKEN", "OPENAI_BASE_URL"})
        EXPECT_EQ(env.count(removed), 0u) << removed;

    // Starts a second child with the same context. It has to stay last, because that child
    // overwrites or adds to the files checked above.
    EXPECT_EQ(adapter.fetchIdentity(profile(), ctx), (Identity{"ann@example.com", "pro", "acct-1"}));
}

TEST_F(CodexFakeServer, TheDefaultSetupRunsWithoutCodexHome) {
    // A null account ends the conversation here, so no answers for limits or usage are needed.
    answer("account/read", R"({"id":@ID@,"result":{"account":null}})");
    const auto defaultProfile = Profile::make(Provider::codex, "default", "Default", ProfileHome::makeDefault(),
                                              ProfileState::active, false, Time{});
    EXPECT_EQ(adapter.fetchUsage(defaultProfile, context()).outcome, FetchOutcome::loggedOut());
    const Env env = recordedEnvironment();
    // The base environment does hold a CODEX_HOME, so for the default setup the adapter has to
    // remove it; passing the environment through would point the child at another folder.
    EXPECT_EQ(env.count("CODEX_HOME"), 0u);
    EXPECT_EQ(env.count("OPENAI_API_KEY"), 0u);
}

TEST_F(CodexFakeServer, EachOutcomeOfAConversation) {
    const Identity ann{"ann@example.com", "pro", "acct-1"};
    // Raw output is the parsed JSON written out again and not the bytes received: the row expects
    // "note" ahead of "rateLimitsByLimitId", and the escaped letter as a real é.
    const std::string unreadableLimits =
        R"({"rateLimitsByLimitId":{"codex":{"primary":{"usedPercent":5}}},"note":"caf\u00e9"})";
    struct Case {
        std::string name;
        std::map<std::string, std::string> answers;  // besides "initialize"
        std::string start;                           // shell run before the first line is read
        FetchOutcome outcome;
        // The short reason without the server's raw output, or std::nullopt when the outcome is
        // ok.
        std::optional<std::string> lastError;
        // Once account/read has been understood, its identity has to survive a later failure, as
        // in the rows where the rate limits fail.
        std::optional<Identity> identity;
        // Shows how far the conversation got; for a child that exits at once it is empty.
        std::vector<std::string> methods;
        bool filled = false;  // the windows and extras of rateLimitsAnswer
        std::optional<TokenTotals> tokens = std::nullopt;
    };
    // None of these lines is JSON. The row expects "noise 20" as the raw output, so the first
    // nineteen are passed over and the twentieth ends the conversation as unexpected output. The
    // newline goes between lines, since answer() adds the last one.
    const std::string noise20 = [] {
        std::string s;
        for (int i = 1; i <= 20; ++i) s += (i > 1 ? "\n" : "") + std::string("noise ") + std::to_string(i);
        return s;
    }();
    // The steps differ in weight. Without a readable account or readable limits there is no usage,
    // but a failure of account/usage/read just leaves tokens empty and the outcome ok. When
    // included usage isn't allowed, the outcome is unavailable although windows, extras and tokens
    // are all filled in. An error counts as signed out by its wording: "Please LOG IN first" does,
    // "authentication required" doesn't.
    const std::vector<Case> cases = {
        {"nobody signed in",
         {{"account/read", R"({"id":@ID@,"result":{"account":null,"requiresOpenaiAuth":true}})"}},
         "",
         FetchOutcome::loggedOut(),
         "Not logged in",
         std::nullopt,
         untilAccount},
        {"an empty account answer",
         {{"account/read", R"({"id":@ID@,"result":{}})"}},
         "",
         FetchOutcome::loggedOut(),
         "Not logged in",
         std::nullopt,
         untilAccount},
        {"an API key",
         {{"account/read", R"({"id":@ID@,"result":{"account":{"type":"apiKey","email":"ann@example.com"}}})"}},
         "",
         FetchOutcome::apiKey("apiKey"),
         "Billing an API key (apiKey), not the plan",
         Identity{"ann@example.com", std::nullopt, std::nullopt},
         untilAccount},
        {"a billing type that is not a short label",
         {{"account/read", R"({"id":@ID@,"result":{"account":{"type":"key sk-abcdefghijklmnopqrstuvwx"}}})"}},
         "",
         FetchOutcome::apiKey("[redacted]"),
         "Billing an API key ([redacted]), not the plan",
         Identity{},
         untilAccount},
        {"rate limits that cannot be read",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read", R"({"id":@ID@,"result":)" + unreadableLimits + "}"}},
         "",
         FetchOutcome::unavailable("Unrecognized account/rateLimits/read response",
                                   R"({"note":"café","rateLimitsByLimitId":{"codex":{"primary":{"usedPercent":5}}}})"),
         "Unrecognized account/rateLimits/read response",
         ann,
         untilLimits},
        {"included usage not allowed",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read",
           replaced(rateLimitsAnswer, R"("ordinaryUsageAllowed":true)", R"("ordinaryUsageAllowed":false)")},
          {"account/usage/read", usageAnswer}},
         "",
         FetchOutcome::unavailable("Codex says included usage isn't allowed for this account right now"),
         "Codex says included usage isn't allowed for this account right now",
         ann,
         fullConversation,
         true,
         TokenTotals{105, 128, TokenTotals::Scope::account}},
        {"token usage that fails",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read", rateLimitsAnswer},
          {"account/usage/read",
           R"({"error":{"code":-32600,"message":"codex account authentication required to read token usage"},"id":@ID@})"}},
         "",
         FetchOutcome::ok(),
         std::nullopt,
         ann,
         fullConversation,
         true},
        {"token usage that cannot be read",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read", rateLimitsAnswer},
          {"account/usage/read",
           R"({"id":@ID@,"result":{"dailyUsageBuckets":[{"startDate":"2025-06-02","tokens":1.5}]}})"}},
         "",
         FetchOutcome::ok(),
         std::nullopt,
         ann,
         fullConversation,
         true},
        {"signed out, said by the account answer",
         {{"account/read", R"({"id":@ID@,"error":{"code":-32000,"message":"Please LOG IN first"}})"}},
         "",
         FetchOutcome::loggedOut(),
         "Not logged in",
         std::nullopt,
         untilAccount},
        {"signed out, said by the rate-limit answer",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read",
           R"({"id":@ID@,"error":{"code":401,"message":"Your session ended; run `codex login` again"}})"}},
         "",
         FetchOutcome::loggedOut(),
         "Not logged in",
         ann,
         untilLimits},
        {"another error answer",
         {{"account/read", planAccountAnswer},
          {"account/rateLimits/read",
           R"({"error":{"code":-32600,"message":"codex account authentication required to read rate limits"},"id":@ID@})"}},
         "",
         FetchOutcome::unavailable(
             "codex app-server error -32600: codex account authentication required to read rate limits"),
         "codex app-server error -32600: codex account authentication required to read rate limits",
         ann,
         untilLimits},
        {"an error before the account is known",
         {{"initialize", R"({"error":{"code":-32600,"message":"Not initialized"},"id":@ID@})"}},
         "",
         FetchOutcome::unavailable("codex app-server error -32600: Not initialized"),
         "codex app-server error -32600: Not initialized",
         std::nullopt,
         {"initialize"}},
        {"noise instead of an answer",
         {{"initialize", noise20}},
         "",
         FetchOutcome::unavailable("codex app-server printed unexpected output", "noise 20"),
         "codex app-server printed unexpected output",
         std::nullopt,
         {"initialize"}},
        {"an answer without result",
         {{"account/read", R"({"id":@ID@})"}},
         "",
         FetchOutcome::unavailable("Malformed account/read response: response has no result"),
         "Malformed account/read response: response has no result",
         std::nullopt,
         untilAccount},
        {"an account answer that cannot be read",
         {{"account/read", R"({"id":@ID@,"result":{"account":{"email":7}}})"}},
         "",
         FetchOutcome::unavailable("Unrecognized Codex response: Expected to decode String but found a number "
                                   "instead. (at account.email)"),
         "Unrecognized Codex response: Expected to decode String but found a number instead. (at account.email)",
         std::nullopt,
         untilAccount},
        {"exits at once with an error",
         {},
         R"(printf 'Error: CODEX_HOME points to "/nowhere", but that path does not exist\n' >&2; exit 1)",
         FetchOutcome::unavailable("codex app-server exited or timed out before answering",
                                   "Error: CODEX_HOME points to \"/nowhere\", but that path does not exist\n"),
         "codex app-server exited or timed out before answering",
         std::nullopt,
         {}},
        {"exits at once silently",
         {},
         "exit 0",
         FetchOutcome::unavailable("codex app-server exited or timed out before answering"),
         "codex app-server exited or timed out before answering",
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the answers, the start script and the request log of the case before, any of
        // which would change this one. The tool lies outside this folder and stays in place.
        fs::remove_all(server);
        fs::create_directories(server);
        answer("initialize", initializeAnswer);
        // Comes after the default handshake, so a case that lists "initialize" replaces it.
        for (const auto& [method, lines] : c.answers) answer(method, lines);
        if (!c.start.empty()) onStart(c.start);

        const auto snapshot = adapter.fetchUsage(profile(), context());
        EXPECT_EQ(snapshot.outcome, c.outcome);
        EXPECT_EQ(snapshot.lastError, c.lastError);
        EXPECT_EQ(snapshot.identity, c.identity);
        // Each case either has all the windows and extras of rateLimitsAnswer or none; a partly
        // filled snapshot fails.
        EXPECT_EQ(snapshot.windows, c.filled ? expectedWindows() : std::vector<LimitWindow>{});
        EXPECT_EQ(snapshot.extras, c.filled ? expectedExtras() : std::vector<UsageExtra>{});
        EXPECT_EQ(snapshot.tokens, c.tokens);
        EXPECT_EQ(snapshot.profileID, profile().id);
        EXPECT_EQ(snapshot.fetchedAt, fixedNow);
        // The adapter leaves this and attemptedAt unset in every case, whatever the outcome.
        EXPECT_EQ(snapshot.burnRates, std::nullopt);
        EXPECT_EQ(snapshot.attemptedAt, std::nullopt);
        EXPECT_EQ(requestMethods(), c.methods);
    }
}

// Unlike fetchUsage, fetchIdentity has no outcome to report, so "signed out", "unreadable" and
// "could not start" all come back as std::nullopt.
TEST_F(CodexFakeServer, IdentityIsReadWhateverTheBillingAndIsNoneOnAnyFailure) {
    answer("account/read", R"({"id":@ID@,"result":{"account":{"type":"apiKey","email":"ann@example.com"}}})");
    EXPECT_EQ(adapter.fetchIdentity(profile(), context()), (Identity{"ann@example.com", std::nullopt, std::nullopt}));
    // Nothing is asked beyond the account, so reading an identity doesn't wait for limits or
    // usage.
    EXPECT_EQ(requestMethods(), untilAccount);

    // In turn: nobody signed in, an account of the wrong JSON type, and an error answer.
    for (const char* failing : {R"({"id":@ID@,"result":{"account":null}})", R"({"id":@ID@,"result":{"account":7}})",
                                R"({"id":@ID@,"error":{"code":1,"message":"no"}})"}) {
        answer("account/read", failing);
        EXPECT_EQ(adapter.fetchIdentity(profile(), context()), std::nullopt) << failing;
    }
    onStart("exit 3");
    EXPECT_EQ(adapter.fetchIdentity(profile(), context()), std::nullopt);
    // The path does not exist, so this fails at starting the child, whereas "exit 3" above fails
    // after it has started.
    EXPECT_EQ(adapter.fetchIdentity(profile(), context(20s, nullptr, {{Provider::codex, temp / "missing/codex"}})),
              std::nullopt);
}

TEST_F(CodexFakeServer, AMissingToolOrOneThatCannotStartIsUnavailable) {
    auto locator =
        std::make_shared<CLILocator>(std::make_shared<FakeRunner>(), std::map<Provider, fs::path>{}, "/bin/sh",
                                     temp / "home", "ann", std::vector<fs::path>{temp / "nothing-here"}, "");
    // Made by hand because context() would fill empty overrides with the fake tool. The test needs
    // the locator itself to fail, before any process is started.
    const AdapterContext notFound(
        std::make_shared<LiveProcessRunner>(), locator, baseEnvironment, temp / "home", [] { return fixedNow; },
        nullptr, 20s, temp / "cwd");
    // Taken from the locator's own error, so the test demands that the adapter hands that text on
    // unchanged.
    const std::string notFoundText = CLILocatorError::notFound(Provider::codex).what();
    auto snapshot = adapter.fetchUsage(profile(), notFound);
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable(notFoundText));
    EXPECT_EQ(snapshot.lastError, notFoundText);
    EXPECT_EQ(snapshot.identity, std::nullopt);
    // A failed fetch still carries the time from the injected clock.
    EXPECT_EQ(snapshot.fetchedAt, fixedNow);

    // With an override the locator doesn't report the tool as missing; the failure comes from the
    // start itself and names the path and the system's reason.
    const fs::path missing = temp / "missing/codex";
    snapshot = adapter.fetchUsage(profile(), context(20s, nullptr, {{Provider::codex, missing}}));
    const std::string startText = "Could not start " + missing.string() + ": No such file or directory";
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable(startText));
    EXPECT_EQ(snapshot.lastError, startText);
}

// The handshake is answered but account/read has no answer file, so the adapter is left waiting
// there until its time is up.
TEST_F(CodexFakeServer, AServerThatNeverAnswersIsEndedAtTheTimeOutWithItsErrorOutput) {
    onStart("echo 'waiting for the service' >&2");
    const auto start = std::chrono::steady_clock::now();
    const auto snapshot = adapter.fetchUsage(profile(), context(1s));
    // The upper limit is loose so that a slow machine passes. The lower one, just under the 1 s
    // timeout, shows that the adapter really waited and didn't give up early.
    EXPECT_LT(secondsSince(start), 10);
    EXPECT_GE(secondsSince(start), 0.9);
    // The same reason as for a child that exits by itself; the child's error output is attached as
    // raw text to tell what it was doing.
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable("codex app-server exited or timed out before answering",
                                                          "waiting for the service\n"));
    EXPECT_EQ(requestMethods(), untilAccount);
    const int pid = std::stoi(readFile(server / "pid"));
    EXPECT_TRUE(becomesGone(pid));
}

TEST_F(CodexFakeServer, AServerThatIgnoresTheEndOfItsInputIsKilledAfterAShortGrace) {
    // An ignored signal stays ignored in the sourcing shell and in the sleep commands it starts.
    // Together with "linger", neither closing the input nor SIGTERM ends the server, which leaves
    // SIGKILL, the signal that can't be ignored.
    onStart("trap '' TERM");
    writeFile(server / "linger", "");
    answer("account/read", R"({"id":@ID@,"result":{"account":null}})");
    const auto start = std::chrono::steady_clock::now();
    const auto snapshot = adapter.fetchUsage(profile(), context());
    // Well below the 20 s timeout of the context, so a pass means that the short grace ended the
    // child and not the timeout.
    EXPECT_LT(secondsSince(start), 5);
    // The answer was complete before the child had to be killed, so the way it ended must not
    // change the outcome.
    EXPECT_EQ(snapshot.outcome, FetchOutcome::loggedOut());
    const int pid = std::stoi(readFile(server / "pid"));
    EXPECT_TRUE(becomesGone(pid));
}

TEST_F(CodexFakeServer, AStopEndsTheConversationEarly) {
    std::stop_source stop;
    // Declared after the stop source it refers to, so it is joined before that source is
    // destroyed.
    std::jthread stopper([&] {
        // Long enough for the script to start and get stuck on account/read, which has no answer
        // here.
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto snapshot = adapter.fetchUsage(profile(), context(30s), stop.get_token());
    // Far from the 30 s timeout, so it was the stop that ended the wait.
    EXPECT_LT(secondsSince(start), 10);
    // A stop isn't told apart from a timeout or an exit. There is no raw output because the script
    // wrote nothing to its error output.
    EXPECT_EQ(snapshot.outcome, FetchOutcome::unavailable("codex app-server exited or timed out before answering"));
    const int pid = std::stoi(readFile(server / "pid"));
    EXPECT_TRUE(becomesGone(pid));
}

// In-process sessions: failures a real child cannot be made to produce on cue.
TEST(CodexAdapter, AFailedWriteEndsTheConversationAndTheChild) {
    struct Case {
        const char* name;
        int errorNumber;
        FetchOutcome outcome;
    };
    // EPIPE means that the reader has gone, so it is reported like any early exit, with the
    // child's error output. Another error says nothing about the child, so its own text is given,
    // made of the "write" from the exception and the system's message.
    const Case cases[] = {
        // The child is gone: it exited before answering, and its error output says why.
        {"broken pipe", EPIPE,
         FetchOutcome::unavailable("codex app-server exited or timed out before answering", "fatal: bad config\n")},
        {"another write error", EIO,
         FetchOutcome::unavailable("Unrecognized Codex response: write: " + std::generic_category().message(EIO))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        // Gives the override a file that exists. It is empty and never run, since the runner hands
        // out the fake session.
        writeFile(temp / "codex", "");
        auto session = std::make_shared<FakeSession>();
        // The callbacks below hold this reference and not the shared pointer: the session owns its
        // callbacks, so a shared pointer inside one would keep the session alive for good.
        FakeSession& fake = *session;
        fake.tail = "fatal: bad config\n";
        // Plays a server that agrees to everything: a message with an id gets an empty result with
        // the same id, put on the stream during the write. Notifications have no id and get
        // nothing.
        fake.onWrite = [&fake](const std::string& message) {
            const Json request = Json::parse(message);
            if (request.contains("id")) fake.stream->yield(R"({"id":)" + request["id"].dump() + R"(,"result":{}})");
        };
        int writes = 0;
        // Lets the first call pass and throws on the second. The handshake request therefore goes
        // out and is answered, and the error strikes when the conversation is already under way.
        fake.failure = [&writes, &c] {
            if (++writes == 2) throw std::system_error(c.errorNumber, std::generic_category(), "write");
        };
        auto runner = std::make_shared<OneSessionRunner>(session);
        auto locator =
            std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{{Provider::codex, temp / "codex"}},
                                         "/bin/sh", temp / "home", "ann", std::vector<fs::path>{});
        const AdapterContext context(
            runner, locator, {{"PATH", "/bin"}}, temp / "home", [] { return fixedNow; }, nullptr, 7s, temp / "cwd");
        const auto profile = Profile::make(Provider::codex, "work", "Work", ProfileHome::makePath("/p/codex-work"),
                                           ProfileState::active, false, Time{});

        const auto snapshot = CodexAdapter().fetchUsage(profile, context);
        EXPECT_EQ(snapshot.outcome, c.outcome);
        // std::get throws if the row holds another kind of outcome, so each row of this table must
        // be unavailable. The raw output is not part of lastError.
        EXPECT_EQ(snapshot.lastError, std::get<FetchOutcome::Unavailable>(c.outcome.value).reason);
        EXPECT_EQ(snapshot.identity, std::nullopt);
        // The child must be ended after a failed write too, at least once; more than one call is
        // accepted as long as each gives the short grace.
        ASSERT_FALSE(fake.shutdowns.empty());
        for (const auto grace : fake.shutdowns) EXPECT_EQ(grace, std::chrono::milliseconds(300));

        // One start and no second try after the failure. ASSERT stops the test here, because the
        // next line reads the first element.
        ASSERT_EQ(runner->specs.size(), 1u);
        const ProcessSpec& spec = runner->specs[0];
        EXPECT_EQ(spec.executable, temp / "codex");
        EXPECT_EQ(spec.arguments, std::vector<std::string>{"app-server"});
        // Compared as a whole map, so nothing may be added beyond the tool's folder on PATH and
        // the profile's CODEX_HOME.
        EXPECT_EQ(spec.environment, (Env{{"PATH", temp.path().string() + ":/bin"}, {"CODEX_HOME", "/p/codex-work"}}));
        EXPECT_EQ(spec.currentDirectory, temp / "cwd");
        EXPECT_EQ(spec.timeout, 7s);
        EXPECT_EQ(spec.stdin, std::nullopt);
    }
}

TEST(CodexAdapterWindows, MapsBucketsToWindowsInOrder) {
    using Kind = LimitWindow::Kind;
    // No list by id and no limitId: the main bucket is used and gets the id "codex".
    CodexWire::RateLimitsRead single;
    single.rateLimits.primary = CodexWire::Window{42, 300, std::nullopt};
    single.rateLimits.secondary = CodexWire::Window{10, 10080, 1749300000.25};
    EXPECT_EQ(CodexAdapter::windows(single),
              (std::vector<LimitWindow>{
                  LimitWindow::make("codex/primary", "codex", "5h", 0.42, std::nullopt, 18000, Kind::shortWindow),
                  LimitWindow::make("codex/secondary", "codex", "Weekly", 0.1, epochSeconds(1749300000.25), 604800,
                                    Kind::longWindow)}));

    // A main bucket under its own id; limits not per model only in the "codex" bucket.
    CodexWire::RateLimitsRead named;
    named.rateLimits.limitId = "other";
    // Checks two rules at once: -5 percent is held at 0, and a window of 1440 minutes is "Daily"
    // but Kind::model, because the bucket isn't "codex".
    named.rateLimits.primary = CodexWire::Window{-5, 1440, std::nullopt};
    EXPECT_EQ(CodexAdapter::windows(named),
              (std::vector<LimitWindow>{
                  LimitWindow::make("other/primary", "other", "Daily", 0, std::nullopt, 86400, Kind::model)}));

    // The listed buckets alone, "codex" first and the rest by code point.
    CodexWire::RateLimitsRead several;
    several.rateLimits.primary = CodexWire::Window{99, 300, std::nullopt};  // not used: the list wins
    // The list is there but empty. That still counts as a list, so there are no windows and the
    // main bucket isn't used in its place.
    several.rateLimitsByLimitId = std::map<std::string, CodexWire::Bucket>{};
    EXPECT_TRUE(CodexAdapter::windows(several).empty());
    CodexWire::Bucket a, zed, general, accented;
    a.limitName = "Alpha";
    // 1439 minutes is no whole number of hours, so the label keeps the minutes, and 1439 * 60
    // gives 86,340 s. The bucket has no primary window, which must not stop the secondary from
    // being listed.
    a.secondary = CodexWire::Window{50, 1439, std::nullopt};
    // No length, so the label is "Window" and the duration stays empty. The bucket has no
    // limitName either, so no name is put in front.
    zed.primary = CodexWire::Window{130, std::nullopt, std::nullopt};
    general.primary = CodexWire::Window{1, 1440, std::nullopt};
    accented.primary = CodexWire::Window{1, 45, std::nullopt};
    accented.limitName = "";
    *several.rateLimitsByLimitId = {{"b", zed}, {"\xC3\xA9t\xC3\xA9", accented}, {"a", a}, {"codex", general}};
    EXPECT_EQ(CodexAdapter::windows(several),
              (std::vector<LimitWindow>{
                  LimitWindow::make("codex/primary", "codex", "Daily", 0.01, std::nullopt, 86400, Kind::longWindow),
                  LimitWindow::make("a/secondary", "a", "Alpha \u00B7 1439m", 0.5, std::nullopt, 86340, Kind::model),
                  LimitWindow::make("b/primary", "b", "Window", 1, std::nullopt, std::nullopt, Kind::model),
                  LimitWindow::make("\xC3\xA9t\xC3\xA9/primary", "\xC3\xA9t\xC3\xA9", " \u00B7 45m", 0.01, std::nullopt,
                                    2700, Kind::model)}));

    CodexWire::RateLimitsRead shortOne;
    // One minute less than the 1440 of the "codex" bucket above, which was a longWindow: in that
    // bucket the line between short and long is drawn at a full day.
    shortOne.rateLimits.primary = CodexWire::Window{0, 1439, std::nullopt};
    EXPECT_EQ(CodexAdapter::windows(shortOne).at(0).kind, Kind::shortWindow);
}

// The wire values come from outside as plain numbers, so each one that can't be shown has to be
// held in range or dropped without losing the rest of the window.
TEST(CodexAdapterWindows, NumbersOutOfRangeNeverBecomeNonsense) {
    struct Case {
        const char* name;
        // In order: percent used, length in minutes, reset in seconds since 1970.
        CodexWire::Window window;
        std::string label;
        double used;
        std::optional<Time> resetsAt;
        std::optional<double> duration;
        LimitWindow::Kind kind;
    };
    using Kind = LimitWindow::Kind;
    const double inf = std::numeric_limits<double>::infinity();
    // Times 60 this leaves the 64-bit range, so the length in seconds has to be worked out as a
    // double.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The last reset accepted lies in the final second of the year 9999; 253402300800, half a
    // second after the row with .5, is dropped, and so is anything further out that would overflow
    // a time. A reset before 1970 is kept. Infinite percentages end at 0 or 1. Zero or negative
    // minutes mean no known length, which gives "Window" and, in the "codex" bucket, still a
    // shortWindow.
    const Case cases[] = {
        {"reset far in the future", {50, 300, 1e300}, "5h", 0.5, std::nullopt, 18000, Kind::shortWindow},
        {"reset far in the past", {50, 300, -1e300}, "5h", 0.5, std::nullopt, 18000, Kind::shortWindow},
        {"reset at 2^63 seconds", {50, 300, 9223372036854775808.0}, "5h", 0.5, std::nullopt, 18000, Kind::shortWindow},
        {"reset in the last second of year 9999",
         {50, 300, 253402300799.5},
         "5h",
         0.5,
         epochSeconds(253402300799.5),
         18000,
         Kind::shortWindow},
        {"reset in year 10000", {50, 300, 253402300800.0}, "5h", 0.5, std::nullopt, 18000, Kind::shortWindow},
        {"reset before 1970", {50, 300, -86400}, "5h", 0.5, epochSeconds(-86400), 18000, Kind::shortWindow},
        {"percent past infinity", {inf, 300, std::nullopt}, "5h", 1, std::nullopt, 18000, Kind::shortWindow},
        {"percent below minus infinity", {-inf, 300, std::nullopt}, "5h", 0, std::nullopt, 18000, Kind::shortWindow},
        {"negative minutes", {50, -300, std::nullopt}, "Window", 0.5, std::nullopt, std::nullopt, Kind::shortWindow},
        {"zero minutes", {50, 0, std::nullopt}, "Window", 0.5, std::nullopt, std::nullopt, Kind::shortWindow},
        {"the most minutes",
         {50, most, std::nullopt},
         std::to_string(most) + "m",
         0.5,
         std::nullopt,
         static_cast<double>(most) * 60,
         Kind::longWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexWire::RateLimitsRead limits;
        limits.rateLimits.primary = c.window;
        const auto windows = CodexAdapter::windows(limits);
        // Stops before the access below if the window was dropped altogether.
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0],
                  LimitWindow::make("codex/primary", "codex", c.label, c.used, c.resetsAt, c.duration, c.kind));
    }
}

TEST(CodexAdapterExtras, CreditsAndResetsOfTheMainBucketOnly) {
    using Credits = UsageExtra::Credits;
    struct Case {
        const char* name;
        std::optional<CodexWire::Credits> credits;
        std::optional<std::int64_t> resets;
        std::vector<UsageExtra> expected;
    };
    // Credits are listed if either flag is true, and an absent flag counts as false. A missing
    // balance is shown as "0", and a balance alone, without a flag, isn't enough. Resets are
    // listed from 1 upwards, so 0 and -3 give nothing.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, {}},
        {"credits without balance",
         CodexWire::Credits{true, std::nullopt, std::nullopt},
         std::nullopt,
         {UsageExtra{Credits{"0", false}}}},
        {"unlimited credits", CodexWire::Credits{false, true, "5"}, std::nullopt, {UsageExtra{Credits{"5", true}}}},
        {"no credits", CodexWire::Credits{false, false, "5"}, std::nullopt, {}},
        {"flags absent", CodexWire::Credits{std::nullopt, std::nullopt, "5"}, 0, {}},
        {"resets left", std::nullopt, 3, {UsageExtra{UsageExtra::ResetCredits{3}}}},
        {"negative resets", std::nullopt, -3, {}},
        {"both",
         CodexWire::Credits{true, false, "1.25"},
         1,
         {UsageExtra{Credits{"1.25", false}}, UsageExtra{UsageExtra::ResetCredits{1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodexWire::RateLimitsRead limits;
        limits.rateLimits.credits = c.credits;
        // Without a number in the row, the whole member stays absent. A member that is there but
        // holds no number is checked after the loop.
        if (c.resets) limits.rateLimitResetCredits = CodexWire::ResetCredits{c.resets};
        // Credits of other buckets are not the account's.
        CodexWire::Bucket other;
        // Set so that it would be listed if it counted: with this bucket in each row, reading the
        // wrong one would add 999 unlimited credits everywhere.
        other.credits = CodexWire::Credits{true, true, "999"};
        limits.rateLimitsByLimitId = std::map<std::string, CodexWire::Bucket>{{"other", other}};
        EXPECT_EQ(CodexAdapter::extras(limits), c.expected);
    }
    CodexWire::RateLimitsRead emptyResets;
    emptyResets.rateLimitResetCredits = CodexWire::ResetCredits{};
    EXPECT_TRUE(CodexAdapter::extras(emptyResets).empty());
}

TEST(CodexAdapterTokens, CountsTheCalendarDaysOfTheTimeZone) {
    // emplace() makes the list present even when no days are given, so days({}) means "no usage"
    // and gives totals of 0, whereas a plain UsageRead means "not known" and gives no totals.
    const auto days = [](std::vector<std::pair<std::string, std::int64_t>> list) {
        CodexWire::UsageRead usage;
        usage.dailyUsageBuckets.emplace();
        for (auto& [date, tokens] : list) usage.dailyUsageBuckets->push_back({date, tokens});
        return usage;
    };
    const auto totals = [](long long today, long long week) {
        return std::optional<TokenTotals>(TokenTotals{today, week, TokenTotals::Scope::account});
    };
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        CodexWire::UsageRead usage;
        Time now;
        // A null zone counts the days in UTC, as the row with the same instant shows.
        const TimeZone* zone;
        std::optional<TokenTotals> expected;
    };
    // The week is today and the six days before it. At 06:30Z on 2 June it is still 23:30 on 1
    // June in Phoenix, so today is 7 and the week from 26 May is 7 + 11 = 18. From 1 March 2024 it
    // reaches back over the leap day to 24 February: 1 + 2 + 4 = 7, without the 8 of the 23rd.
    // Dates are matched as exact text, so "2025-6-1" isn't found.
    const Case cases[] = {
        {"no list", CodexWire::UsageRead{}, at(2025, 6, 2, 6, 30), nullptr, std::nullopt},
        {"an empty list", days({}), at(2025, 6, 2, 6, 30), nullptr, totals(0, 0)},
        {"west of UTC: the evening before is today",
         days({{"2025-06-01", 7}, {"2025-05-26", 11}, {"2025-05-25", 1000}, {"2025-06-02", 50000}}),
         at(2025, 6, 2, 6, 30), TimeZone::named("America/Phoenix"), totals(7, 18)},
        {"east of UTC: the morning after is today",
         days({{"2025-06-02", 100}, {"2025-06-01", 20}, {"2025-05-27", 3}, {"2025-05-26", 4000}, {"2025-06-02", 5}}),
         at(2025, 6, 1, 20, 30), TimeZone::named("Asia/Tokyo"), totals(105, 128)},
        {"the same instant in UTC", days({{"2025-06-02", 100}, {"2025-06-01", 20}, {"2025-05-26", 4000}}),
         at(2025, 6, 1, 20, 30), nullptr, totals(20, 4020)},
        {"across a year and a leap day",
         days({{"2024-03-01", 1}, {"2024-02-29", 2}, {"2024-02-24", 4}, {"2024-02-23", 8}}), at(2024, 3, 1, 12, 0),
         TimeZone::named("UTC"), totals(1, 7)},
        {"dates written differently do not count",
         days({{"2025-6-1", 1}, {"2025-06-01T00:00:00Z", 2}, {" 2025-06-01", 4}}), at(2025, 6, 1, 12, 0), nullptr,
         totals(0, 0)},
        {"sums past the 64-bit range stop at its end", days({{"2025-06-01", most}, {"2025-06-01", most}}),
         at(2025, 6, 1, 12, 0), nullptr, totals(most, most)},
        {"negative counts are added as they are", days({{"2025-06-01", -5}, {"2025-05-31", 8}}), at(2025, 6, 1, 12, 0),
         nullptr, totals(-5, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexAdapter::tokens(c.usage, c.now, c.zone), c.expected);
    }
}

TEST(CodexAdapterErrors, DescribesEachFailureAndKeepsTheServersOwnOutput) {
    using Error = JSONRPCClient::Error;
    struct Case {
        Error error;
        std::string description;
        // Filled for output that the server itself printed. An empty error output gives
        // std::nullopt and not an empty string; errors that came as an answer, or were found in
        // one, already say it all in the description.
        std::optional<std::string> raw;
    };
    const Case cases[] = {
        {Error::closed("boom\n"), "codex app-server exited or timed out before answering", "boom\n"},
        {Error::closed(""), "codex app-server exited or timed out before answering", std::nullopt},
        {Error::rpc(-32600, "Not initialized"), "codex app-server error -32600: Not initialized", std::nullopt},
        {Error::garbage("hello"), "codex app-server printed unexpected output", "hello"},
        {Error::malformed("account/read", "response has no result"),
         "Malformed account/read response: response has no result", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodexAdapter::describe(c.error), c.description);
        EXPECT_EQ(CodexAdapter::raw(c.error), c.raw);
    }

    // Case doesn't matter, the words may stand anywhere in the message, and "login" and "log in"
    // both count.
    for (const char* out : {"Not logged in", "You are LOGGED OUT.", "login required", "log in is required",
                            "Please sign in to continue", "please login", "Run `codex login` first", "run codex login"})
        EXPECT_TRUE(CodexAdapter::saysLoggedOut(out)) << out;
    // Near misses: "blogged out" and "log inside" contain the phrases but not as whole words. The
    // message about required authentication must stay an ordinary error, which is what the
    // conversation table expects for it too.
    for (const char* in : {"codex account authentication required to read rate limits", "Not initialized",
                           "blogged out", "please log inside", "rate limited", ""})
        EXPECT_FALSE(CodexAdapter::saysLoggedOut(in)) << in;
}

}  // namespace
}  // namespace zumbrel
