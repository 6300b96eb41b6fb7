#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/RealUser.hpp"
#include "core/reports/ReportDiagnostics.hpp"
#include "core/support/Json.hpp"
#include "core/support/Redaction.hpp"

namespace zumbrel::report_diagnostics_tests {
namespace {

using namespace std::chrono_literals;

const Time now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 31} + 9h + 5min;
const RealUser ann{"/home/ann", "/bin/bash", "ann"};

Project project(std::string path, std::optional<std::string> name = std::nullopt) {
    Project p;
    p.path = std::move(path);
    p.name = std::move(name);
    return p;
}

Profile profile(Provider provider, std::string slug, ProfileState state = ProfileState::active, bool hidden = false) {
    return Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden, now - 24h);
}

UsageSnapshot snapshot(const Profile& p, Time fetched, std::optional<Identity> identity = std::nullopt,
                       FetchOutcome outcome = FetchOutcome::ok()) {
    UsageSnapshot s;
    s.profileID = p.id;
    s.fetchedAt = fetched;
    s.identity = std::move(identity);
    s.outcome = std::move(outcome);
    return s;
}

ReportDiagnostics::Context context(std::optional<std::string> attached = std::nullopt) {
    return {"0.6.19", "42", "Debian GNU/Linux 12 (bookworm) \u00B7 Linux 6.1.0", "x86_64",
            {{"claude", "1.0.44 (Claude Code)"}, {"codex", "codex-cli 0.46.0-alpha.4"}, {"agy", "no version"}},
            "Installed", true, std::move(attached)};
}

Json document(const ZumbrelConfig& config, const ReportDiagnostics::Snapshots& snapshots = {},
              const std::vector<ProblemLog::Problem>& problems = {},
              std::optional<std::string> attached = std::nullopt) {
    const ReportDiagnostics diagnostics(context(std::move(attached)), config, snapshots, problems, now, std::nullopt, ann);
    return json::parse(diagnostics.json());
}

TEST(ReportDiagnostics, DocumentOfAnEmptyConfiguration) {
    const Json d = document(ZumbrelConfig{});
    EXPECT_EQ(d["projects"], (Json{{"count", 0}, {"withRules", 0}}));
    EXPECT_EQ(d["accounts"], Json::array());
    EXPECT_EQ(d["recentProblems"], Json::array());
    EXPECT_EQ(d["app"], (Json{{"build", "42"}, {"version", "0.6.19"}}));
    EXPECT_EQ(d["macOS"], "Debian GNU/Linux 12 (bookworm) \u00B7 Linux 6.1.0");
    EXPECT_EQ(d["mac"], "x86_64");
    EXPECT_EQ(d["commandLine"], "Installed");
    EXPECT_EQ(d["anonymousUsage"], true);
    EXPECT_EQ(d["tools"], (Json{{"claude", "1.0.44"}, {"codex", "0.46.0-alpha.4"}}));
    EXPECT_EQ(d["settings"], Json(Settings{}));
    EXPECT_FALSE(d.contains("attachedError"));
    // Without projects the redactor still writes other users' folders as "<path>".
    const ReportDiagnostics plain(context("open /home/bob/notes.txt failed"), ZumbrelConfig{}, {}, {}, now,
                                  std::nullopt, ann);
    EXPECT_EQ(json::parse(plain.json())["attachedError"], "open <path> failed");
    // Pretty, slashes unescaped.
    EXPECT_NE(plain.json().find("\n  \"anonymousUsage\": true"), std::string::npos);
    EXPECT_NE(plain.json().find("Debian GNU/Linux"), std::string::npos);
}

TEST(ReportDiagnostics, PrivateTermsAndPaths) {
    ZumbrelConfig config;
    config.projects = {project("/home/ann/code/webapp", "App"), project("/srv/ann/api"), project("/home/ann/x", "")};
    EXPECT_EQ(ReportDiagnostics::privateTerms(config), (std::vector<std::string>{"App", "webapp", "api", "", "x"}));
    EXPECT_EQ(ReportDiagnostics::privatePaths(config, {"/home/ann", "/home/ann"}),
              (std::vector<std::string>{"/home/ann/code/webapp", "~/code/webapp", "~/code/webapp", "/srv/ann/api",
                                        "/home/ann/x", "~/x", "~/x"}));
}

TEST(ReportDiagnostics, AccountEntries) {
    const auto claude = profile(Provider::claude, "work");
    const auto codex = profile(Provider::codex, "home", ProfileState::pending, true);
    const auto agy = profile(Provider::antigravity, "main", ProfileState::removing);
    const auto bare = profile(Provider::claude, "bare");
    struct Case {
        std::optional<UsageSnapshot> snapshot;
        Json expected;
    };
    auto planned = snapshot(claude, now - 59min - 59s, Identity{"ann@example.org", "max", std::nullopt});
    auto attempted = snapshot(claude, now - 10h, Identity{"ann@example.org", std::nullopt, std::nullopt},
                              FetchOutcome::unavailable("down", "raw"));
    attempted.attemptedAt = now + 30s;
    const std::vector<std::pair<Profile, Case>> cases = {
        {claude, {planned, Json{{"hidden", false}, {"id", "claude-work"}, {"state", "active"}, {"tool", "claude"},
                                {"plan", "max"}, {"lastCheck", {{"minutesAgo", 59}, {"result", "ok"}}}}}},
        {claude, {attempted, Json{{"hidden", false}, {"id", "claude-work"}, {"state", "active"}, {"tool", "claude"},
                                  {"lastCheck", {{"minutesAgo", 0}, {"result", "unavailable"}}}}}},
        {codex, {snapshot(codex, now + 90s, std::nullopt, FetchOutcome::loggedOut()),
                 Json{{"hidden", true}, {"id", "codex-home"}, {"state", "pending"}, {"tool", "codex"},
                      {"lastCheck", {{"minutesAgo", -1}, {"result", "loggedOut"}}}}}},
        {agy, {snapshot(agy, now - 2h, std::nullopt, FetchOutcome::apiKey("env")),
               Json{{"hidden", false}, {"id", "agy-main"}, {"state", "removing"}, {"tool", "agy"},
                    {"lastCheck", {{"minutesAgo", 120}, {"result", "apiKey"}}}}}},
        {bare, {std::nullopt, Json{{"hidden", false}, {"id", "claude-bare"}, {"state", "active"}, {"tool", "claude"}}}},
    };
    for (const auto& [p, c] : cases)
        EXPECT_EQ(ReportDiagnostics::account(p, c.snapshot ? &*c.snapshot : nullptr, now), c.expected) << c.expected;

    ZumbrelConfig config;
    config.profiles = {claude, codex, bare};
    const Json d = document(config, {{claude.id, planned}});
    ASSERT_EQ(d["accounts"].size(), 3u);
    EXPECT_EQ(d["accounts"][0]["plan"], "max");
    EXPECT_EQ(d["accounts"][1]["id"], "codex-home");
    EXPECT_FALSE(d["accounts"][2].contains("lastCheck"));
}

TEST(ReportDiagnostics, VersionNumbers) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1.0.44 (tool)", "1.0.44"},
        {"tool 0.46.0-alpha.4", "0.46.0-alpha.4"},
        {"release 2.3", "2.3"},
        {"version 10", std::nullopt},
        {"v1.2.3+abcdefghijklmnopqrstuvwxyz", "1.2.3+abcdefghijklmnopqrst"},
        {"build7.8beta", "7.8"},
        // Digits of other scripts are no version: Arabic-Indic 1.2, then a real one.
        {"\xD9\xA1.\xD9\xA2 then 3.4", "3.4"},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ReportDiagnostics::version(text), expected) << text;
}

TEST(ReportDiagnostics, RedactsProblemsAndTheAttachedError) {
    ZumbrelConfig config;
    config.projects = {project("/home/ann/code/webapp", "Orchard"), project("/home/ann/abc", "Ann")};
    config.projects[1].rules[Provider::claude] = Rule::off();
    const auto claude = profile(Provider::claude, "work");
    config.profiles = {claude};
    const std::vector<ProblemLog::Problem> problems = {
        {now - 1h + std::chrono::milliseconds(999), "launch", "couldn't open /home/ann/code/webapp/main.rs"},
        {now - 50min, "check", "~/code/webapp/.git is locked"},
        {now - 40min, "check", "Orchard failed; Orchards stayed"},
        {now - 30min, "check", "bad ~/.claude/settings.json for ann@example.org"},
        {now - 20min, "check", "abc and Ann stay"},
    };
    const Json d = document(config, {{claude.id, snapshot(claude, now, Identity{"ann@example.org", "max", "Acme"})}},
                            problems, "failed at /home/ann/Library/Logs/z.log and /home/ann/notes/todo.txt");
    EXPECT_EQ(d["projects"], (Json{{"count", 2}, {"withRules", 1}}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"2026-01-31T08:05:00Z", "couldn't open <path>/main.rs"},
        {"2026-01-31T08:15:00Z", "<path>/.git is locked"},
        {"2026-01-31T08:25:00Z", "<project> failed; Orchards stayed"},
        {"2026-01-31T08:35:00Z", "bad ~/.claude/settings.json for user@example.com"},
        {"2026-01-31T08:45:00Z", "abc and Ann stay"},
    };
    ASSERT_EQ(d["recentProblems"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d["recentProblems"][i]["at"], expected[i].first);
        EXPECT_EQ(d["recentProblems"][i]["message"], expected[i].second);
        EXPECT_EQ(d["recentProblems"][i]["area"], problems[i].area);
    }
    EXPECT_EQ(d["attachedError"], "failed at ~/Library/Logs/z.log and <path>");
    EXPECT_EQ(d.dump().find("ann@example.org"), std::string::npos);
}

TEST(ReportDiagnostics, TextsAreRedactedAtEveryDepth) {
    auto c = context();
    c.tools = {{"claude", "1.2.3 for ann@example.org"}};
    c.commandLine = "ann@example.org";
    c.app = "token sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789";
    const ReportDiagnostics diagnostics(c, ZumbrelConfig{}, {}, {{now, "x@y.io", "mail bob@example.net"}}, now,
                                        std::nullopt, ann);
    const Json d = json::parse(diagnostics.json());
    EXPECT_EQ(d["commandLine"], "user@example.com");
    EXPECT_EQ(d["recentProblems"][0]["area"], "user@example.com");
    EXPECT_EQ(d["recentProblems"][0]["message"], "mail user@example.com");
    EXPECT_EQ(d["app"]["version"].get<std::string>().find("sk-ant"), std::string::npos);
    // Passing the result through the redactors again changes nothing.
    const Redactor again(Redactor::defaultHomes(ann), {}, {});
    std::function<void(const Json&)> stable = [&](const Json& value) {
        if (value.is_string()) {
            const auto text = value.get<std::string>();
            EXPECT_EQ(again.text(text), text);
            EXPECT_EQ(Redaction::clean(text), text);
        }
        for (const auto& child : value) if (value.is_structured()) stable(child);
    };
    stable(d);
}

}  // namespace
}  // namespace zumbrel::report_diagnostics_tests
