// The status line is run by Claude Code on every refresh of its screen. These benchmarks time the
// core path behind it: reading Claude's input, the profile and its settings from the
// configuration, the profile's usage snapshot, the user's own status-line command, and building
// the rows.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/launch/StatusLine.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Usage.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace {

using namespace zumbrel;
namespace fs = std::filesystem;

// What Claude passes on standard input, as a current Claude Code writes it.
const std::string input = R"({
  "session_id": "4f1c9e2a-77aa-4b0b-9c1d-2e3f4a5b6c7d",
  "transcript_path": "/home/me/.zumbrel/profiles/claude/work/projects/-home-me-code-app/4f1c9e2a-77aa-4b0b-9c1d-2e3f4a5b6c7d.jsonl",
  "cwd": "/home/me/code/app",
  "model": {"id": "claude-sonnet-4-20250514", "display_name": "Sonnet 4"},
  "workspace": {"current_dir": "/home/me/code/app", "project_dir": "/home/me/code/app"},
  "version": "1.0.80",
  "output_style": {"name": "default"},
  "cost": {"total_cost_usd": 0.4215, "total_duration_ms": 812345, "total_api_duration_ms": 123456,
           "total_lines_added": 156, "total_lines_removed": 23},
  "exceeds_200k_tokens": false,
  "rate_limits": {"five_hour": {"used_percentage": 92.4, "resets_at": "2025-07-01T14:00:00Z"},
                  "seven_day": {"used_percentage": 61.0, "resets_at": "2025-07-04T09:00:00Z"}}
})";

// A ready-made row in place of the output of the user's command. Its ANSI colour sequences take up
// bytes but no columns on the screen.
const std::vector<std::string> ownRows = {
    "\x1B[1;34m~/code/app\x1B[0m on \x1B[35m main\x1B[0m \x1B[2m(Sonnet 4)\x1B[0m",
};

// A complete home in a temporary folder: the user's Claude settings, four configured profiles and
// a usage snapshot for each. `root` has to stay declared before `paths`, because members are
// initialised in that order and `paths` is built from `root`.
struct Home {
    fs::path root;
    ZumbrelPaths paths;
    ProfileID id{"claude-work"};
    fs::path profileFolder;

    Home() : root(makeRoot()), paths(root / "home", RealUser{root / "user", "/bin/sh", "me"}) {
        profileFolder = paths.profiles() / "claude" / "work";
        // The folders come first, since opening an output stream does not create missing ones. Of
        // the four profiles, only "work" gets its folder here.
        fs::create_directories(profileFolder);
        fs::create_directories(root / "user" / ".claude");
        std::ofstream(root / "user" / ".claude" / "settings.json")
            << R"json({"model":"sonnet","permissions":{"allow":["Bash(npm test:*)","Read(~/code/**)"]},)json"
               R"json("statusLine":{"type":"command","command":"~/.claude/statusline.sh","padding":0}})json";
        // The profile shares the user's settings through a link, so reading them by way of
        // profileFolder follows it to the file written above. That stream was a temporary and is
        // already closed.
        fs::create_symlink(root / "user" / ".claude" / "settings.json", profileFolder / "settings.json");

        const ConfigStore config(paths);
        config.update([&](ZumbrelConfig& c) {
            for (const char* slug : {"work", "home", "client", "spare"}) {
                c.profiles.push_back(Profile::make(Provider::claude, slug, slug,
                                                   ProfileHome::makePath((paths.profiles() / "claude" / slug).string()),
                                                   ProfileState::active, false, Time{}));
            }
        });
        // Each profile gets a snapshot, so the timed read handles four entries although one is
        // looked up. The first two windows agree with `input`: 0.92 against 92.4 percent and 0.61
        // against 61.0. Their lengths are in seconds: 18000 is 5 × 3600 and 604800 is 7 × 86400.
        StateStore(paths).snapshots().update([&](std::map<ProfileID, UsageSnapshot>& snapshots) {
            for (const char* slug : {"work", "home", "client", "spare"}) {
                UsageSnapshot s;
                s.profileID = ProfileID(Provider::claude, slug);
                s.fetchedAt = Time{std::chrono::seconds{1751360000}};
                s.identity = Identity{std::string(slug) + "@example.com", "max", "Example"};
                s.windows = {
                    LimitWindow::make("five_hour", std::nullopt, "5-hour", 0.92, Time{std::chrono::seconds{1751378400}},
                                      18000, LimitWindow::Kind::shortWindow),
                    LimitWindow::make("seven_day", std::nullopt, "Weekly", 0.61, Time{std::chrono::seconds{1751619600}},
                                      604800, LimitWindow::Kind::longWindow),
                    LimitWindow::make("seven_day_opus", std::nullopt, "Opus", 0.2, std::nullopt, 604800,
                                      LimitWindow::Kind::model),
                };
                snapshots[s.profileID] = s;
            }
        });
    }

    // Passing an error code keeps a failed removal from throwing, which would end the program in a
    // destructor.
    ~Home() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static fs::path makeRoot() {
        // mkdtemp replaces the six X in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "zumbrel-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }
};

// Made at the first call and removed at exit. Keep the result as a reference: the destructor of a
// copy would delete the folder while others still use it.
Home& home() {
    static Home made;
    return made;
}

// Everything the status-line command does between reading its input and printing.
void BM_StatusLineCorePath(benchmark::State& state) {
    // Fetched before the loop, so that setting up the home is not timed.
    Home& h = home();
    for (auto _ : state) {
        const auto parsed = StatusLine::Input::parse(input);
        // Both stores are constructed anew in each iteration, so no store object carries over from
        // one refresh to the next.
        const ZumbrelConfig config = ConfigStore(h.paths).load();
        const auto profile = config.profile(h.id);
        const auto snapshots = StateStore(h.paths).snapshots().read();
        // An iterator that is not dereferenced, so a profile without a snapshot would do no harm
        // here.
        const auto snapshot = snapshots.find(h.id);
        const auto own = StatusLine::userCommand(h.profileFolder);
        const auto tip = config.settings.statusLineTip ? StatusLine::tip(parsed, h.id, 0.9) : std::nullopt;
        // `own` is not passed on: the rows start from the fixed ownRows, which keeps them the same
        // in all three benchmarks.
        auto rows = StatusLine::rows(ownRows, tip, 120, true);
        // Profile, snapshot and command are not used any further; without these calls the compiler
        // could drop work that has to be timed.
        benchmark::DoNotOptimize(profile);
        benchmark::DoNotOptimize(snapshot);
        benchmark::DoNotOptimize(own);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_StatusLineCorePath);

// The status line's own part: input, the user's command, the tip and the rows.
void BM_StatusLineOwnPart(benchmark::State& state) {
    Home& h = home();
    for (auto _ : state) {
        const auto parsed = StatusLine::Input::parse(input);
        const auto own = StatusLine::userCommand(h.profileFolder);
        // Made without asking the settings, as no configuration is loaded here. The gap to
        // BM_StatusLineCorePath is mainly the reading of configuration and snapshots.
        const auto tip = StatusLine::tip(parsed, h.id, 0.9);
        auto rows = StatusLine::rows(ownRows, tip, 120, true);
        benchmark::DoNotOptimize(own);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_StatusLineOwnPart);

// Parsing and the tip are done once before the loop, leaving the building of the rows as the timed
// part. It needs no Home, so running it alone creates no folder.
void BM_StatusLineRows(benchmark::State& state) {
    const auto tip = StatusLine::tip(StatusLine::Input::parse(input), ProfileID("claude-work"), 0.9);
    for (auto _ : state) {
        auto rows = StatusLine::rows(ownRows, tip, 120, true);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_StatusLineRows);

}  // namespace
