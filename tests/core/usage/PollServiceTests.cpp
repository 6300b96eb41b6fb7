#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/model/ToolFolders.hpp"
#include "core/process/CLILocator.hpp"
#include "core/providers/ToolCommand.hpp"
#include "support/FakeProcesses.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/support/StoredDate.hpp"
#include "support/Gate.hpp"
#include "support/TempDir.hpp"
#include "core/usage/PollLock.hpp"
#include "core/usage/PollService.hpp"
#include "core/usage/TokenLedger.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::EnvVar;
using testing::Gate;
using testing::TempDir;
using Steady = std::chrono::steady_clock;
using Event = PollService::Event;
using Snapshots = std::map<ProfileID, UsageSnapshot>;

// ---- Fakes -------------------------------------------------------------------------------------

struct Call {
    ProfileID id;
    Steady::time_point start;
    Steady::time_point end;
};

// Answers for one tool with whatever the test's function says, and logs when each call started
// and ended.
class FakeAdapter final : public ProviderAdapter {
public:
    using Answer = std::function<UsageSnapshot(const Profile&, std::stop_token)>;
    using AnswerInContext = std::function<UsageSnapshot(const Profile&, const AdapterContext&, std::stop_token)>;

    FakeAdapter(Provider provider, Answer answer)
        : provider_(provider),
          answer_([answer = std::move(answer)](const Profile& profile, const AdapterContext&, std::stop_token stop) {
              return answer(profile, stop);
          }) {}
    FakeAdapter(Provider provider, AnswerInContext answer) : provider_(provider), answer_(std::move(answer)) {}

    Provider provider() const override { return provider_; }

    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext& context,
                             std::stop_token stop) const override {
        const auto start = Steady::now();
        UsageSnapshot answer = answer_(profile, context, stop);
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{profile.id, start, Steady::now()});
        return answer;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Provider provider_;
    AnswerInContext answer_;
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

// Collects the events of a refresh; they may come from any thread.
class Recorder {
public:
    PollService::EventHandler handler() {
        return [this](const Event& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ProfileID> planned() const {
        for (const auto& e : events())
            if (const auto* p = std::get_if<Event::Planned>(&e.value)) return p->ids;
        return {};
    }
    bool started(const ProfileID& id) const {
        for (const auto& e : events())
            if (const auto* s = std::get_if<Event::Started>(&e.value); s && s->id == id) return true;
        return false;
    }
    std::optional<FetchOutcome> finished(const ProfileID& id) const {
        for (const auto& e : events())
            if (const auto* f = std::get_if<Event::Finished>(&e.value); f && f->id == id) return f->outcome;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

template <class Predicate>
bool eventually(Predicate predicate) {
    const auto until = Steady::now() + 10s;
    while (!predicate()) {
        if (Steady::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const ProfileID work("claude-work");

// ---- Fixture -----------------------------------------------------------------------------------

class PollServiceTest : public ::testing::Test {
protected:
    TempDir dir;
    EnvVar home{"HOME", (dir / "user").string()};
    EnvVar config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    // Whole milliseconds, as the documents store them.
    const Time start = Time{std::chrono::milliseconds(roundedMilliseconds(systemNow()))};
    std::shared_ptr<std::atomic<Time::rep>> clockValue =
        std::make_shared<std::atomic<Time::rep>>(start.time_since_epoch().count());
    AdapterContext context{nullptr,
                           nullptr,
                           {},
                           dir / "user",
                           [v = clockValue] { return Time{Duration{v->load()}}; },
                           nullptr,
                           30s,
                           dir / "cwd"};
    Settings settings;

    void SetUp() override {
        paths.prepare();
        fs::create_directories(dir / "user");
    }

    Time now() const { return Time{Duration{clockValue->load()}}; }

    Profile addProfile(Provider provider, const std::string& slug, std::optional<Account> account = std::nullopt,
                       ProfileState state = ProfileState::active, bool hidden = false) {
        const fs::path folder = dir / "profiles" / ProfileID(provider, slug).rawValue;
        auto profile =
            Profile::make(provider, slug, slug, ProfileHome::makePath(folder.string()), state, hidden, start);
        profile.account = std::move(account);
        return add(profile);
    }

    Profile add(const Profile& profile) {
        fs::create_directories(*profile.home.path());
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.profiles.push_back(profile); });
        return *ConfigStore(paths).load().profile(profile.id);
    }

    LimitWindow window(double used) const {
        return LimitWindow::make("five_hour", std::nullopt, "5h", used, start + 3h, 18000,
                                 LimitWindow::Kind::shortWindow);
    }

    // An empty e-mail stands for a tool that reported no identity.
    UsageSnapshot measured(const ProfileID& id, Time at, double used, const std::string& email = {}) const {
        UsageSnapshot s;
        s.profileID = id;
        s.fetchedAt = at;
        if (!email.empty()) s.identity = Identity{email, std::string("max"), std::nullopt};
        s.windows = {window(used)};
        s.outcome = FetchOutcome::ok();
        return s;
    }

    UsageSnapshot failed(const ProfileID& id, FetchOutcome outcome, std::optional<std::string> error) const {
        UsageSnapshot s;
        s.profileID = id;
        s.fetchedAt = now();
        s.outcome = std::move(outcome);
        s.lastError = std::move(error);
        return s;
    }

    void store(const ProfileID& id, const UsageSnapshot& snapshot) const {
        StateStore(paths).snapshots().update([&](Snapshots& all) { all.insert_or_assign(id, snapshot); });
    }

    Snapshots stored() const { return StateStore(paths).snapshots().read(); }
    fs::path snapshotsFile() const { return paths.stateFile("snapshots.json"); }

    std::vector<ProblemLog::Problem> problems() const {
        return ProblemLog(paths, Redactor({}, {}, {}), systemNow).recent();
    }

    std::unique_ptr<PollService> service(std::vector<std::shared_ptr<FakeAdapter>> fakes, int maxConcurrent = 2,
                                         Duration lockTimeout = 10s) const {
        auto adapters = [fakes](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            for (const auto& fake : fakes)
                if (fake->provider() == provider) return fake;
            return nullptr;
        };
        return std::make_unique<PollService>(paths, context, adapters, maxConcurrent, lockTimeout);
    }

    // A Claude fake that answers every profile with a good measurement at the context's time.
    std::shared_ptr<FakeAdapter> answeringClaude(double used = 0.5) const {
        return std::make_shared<FakeAdapter>(Provider::claude, [this, used](const Profile& p, std::stop_token) {
            return measured(p.id, now(), used);
        });
    }
};

std::string transcriptLine(const std::string& id, Time at, int input, int output) {
    return R"({"type":"assistant","timestamp":")" + StoredDate::format(at) + R"(","message":{"id":")" + id +
           R"(","usage":{"input_tokens":)" + std::to_string(input) + R"(,"output_tokens":)" +
           std::to_string(output) + "}}}\n";
}

// ---- Storing -----------------------------------------------------------------------------------

TEST_F(PollServiceTest, ForcedRefreshStoresRedactedSnapshotsWithBurnRatesAndTokenTotals) {
    const auto own = addProfile(Provider::claude, "work", Account("ann@example.com", std::nullopt));
    const auto team = addProfile(Provider::claude, "team", Account("bob@example.com", std::nullopt));
    const SessionHub hub(paths);
    for (const auto& name : provider::conversationFolders(Provider::claude)) {
        fs::create_directories(hub.root(Provider::claude) / name);
        fs::create_directory_symlink(hub.root(Provider::claude) / name, fs::path(*team.home.path()) / name);
    }
    ASSERT_TRUE(hub.isLinked(team));
    testing::writeFile(fs::path(*own.home.path()) / "projects" / "-src-app" / "a.jsonl",
                       transcriptLine("msg_1", start, 7, 3));
    testing::writeFile(hub.root(Provider::claude) / "projects" / "-src-lib" / "b.jsonl",
                       transcriptLine("msg_2", start, 10, 5) + transcriptLine("msg_3", start, 100, 20));

    // Thirty minutes ago the window stood at 40 %; polls every 30 minutes keep that measurement usable.
    settings.pollIntervalMinutes = 30;
    store(own.id, measured(own.id, start - 30min, 0.40, "ann@example.com"));

    auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token) {
        if (p.id == own.id) return measured(p.id, now(), 0.43, "ann@example.com");
        auto s = failed(p.id, FetchOutcome::unavailable("Usage failed", "Authorization: Bearer abcdefghijklmnop1234"),
                        "token=supersecretvalue123");
        s.windows = {window(0.1)};
        return s;
    });
    Recorder events;
    const auto result =
        service({claude})->refresh({own, team}, settings, PollService::Policy::force(), events.handler());

    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result, stored());

    const auto& first = result.at(own.id);
    EXPECT_TRUE(first.outcome.isOk());
    ASSERT_TRUE(first.burnRates);
    ASSERT_EQ(first.burnRates->size(), 1u);
    EXPECT_NEAR(first.burnRates->at("five_hour"), 6.0, 1e-9);
    EXPECT_EQ(first.tokens, (TokenTotals{10, 10, TokenTotals::Scope::thisMac}));

    const auto& second = result.at(team.id);
    EXPECT_EQ(second.burnRates, (std::map<std::string, double>{}));
    EXPECT_EQ(second.tokens, (TokenTotals{135, 135, TokenTotals::Scope::allProfilesThisMac}));
    ASSERT_TRUE(second.lastError);
    EXPECT_EQ(second.lastError->find("supersecretvalue123"), std::string::npos) << *second.lastError;
    const auto& unavailable = std::get<FetchOutcome::Unavailable>(second.outcome.value);
    EXPECT_EQ(unavailable.raw->find("abcdefghijklmnop1234"), std::string::npos) << *unavailable.raw;
    const std::string onDisk = testing::readFile(snapshotsFile());
    EXPECT_EQ(onDisk.find("supersecretvalue123"), std::string::npos);
    EXPECT_EQ(onDisk.find("abcdefghijklmnop1234"), std::string::npos);

    EXPECT_EQ(events.finished(own.id), FetchOutcome::ok());
    EXPECT_TRUE(fs::exists(paths.stateFile("tokens-claude-work.json")));
    EXPECT_TRUE(fs::exists(paths.stateFile("tokens-hub-claude.json")));
    EXPECT_FALSE(fs::exists(paths.stateFile("tokens-claude-team.json")));
}

TEST_F(PollServiceTest, StoredSnapshotIsMergedByTheOutcome) {
    const ProfileID id("codex-main");
    auto good = measured(id, start - 10min, 0.3, "ann@example.com");
    good.extras = {UsageExtra{UsageExtra::Credits{"5", false}}};
    good.tokens = TokenTotals{1, 2, TokenTotals::Scope::account};
    good.burnRates = std::map<std::string, double>{{"five_hour", 1.0}};

    struct Case {
        const char* name;
        std::function<UsageSnapshot()> answer;
        std::function<void(const UsageSnapshot&)> check;
    };
    const Case cases[] = {
        {"failure without windows keeps the measurement",
         [&] { return failed(id, FetchOutcome::unavailable("down"), std::nullopt); },
         [&](const UsageSnapshot& s) {
             EXPECT_EQ(s.fetchedAt, good.fetchedAt);
             EXPECT_EQ(s.windows, good.windows);
             EXPECT_EQ(s.extras, good.extras);
             EXPECT_EQ(s.tokens, good.tokens);
             EXPECT_EQ(s.burnRates, good.burnRates);
             EXPECT_EQ(s.attemptedAt, now());
             EXPECT_EQ(s.lastError, "poll failed");
             EXPECT_EQ(s.outcome, FetchOutcome::unavailable("down"));
         }},
        {"failure's own error is kept",
         [&] { return failed(id, FetchOutcome::loggedOut(), "Not logged in"); },
         [&](const UsageSnapshot& s) {
             EXPECT_EQ(s.lastError, "Not logged in");
             EXPECT_EQ(s.windows, good.windows);
         }},
        {"failure with windows replaces the measurement",
         [&] {
             auto s = failed(id, FetchOutcome::loggedOut(), "Not logged in");
             s.windows = {window(0.9)};
             return s;
         },
         [&](const UsageSnapshot& s) {
             EXPECT_EQ(s.fetchedAt, now());
             EXPECT_EQ(s.windows, std::vector<LimitWindow>{window(0.9)});
             EXPECT_EQ(s.burnRates, (std::map<std::string, double>{}));
             EXPECT_EQ(s.attemptedAt, std::nullopt);
         }},
        {"an API key clears everything measured",
         [&] {
             auto s = measured(id, now(), 0.2, "ann@example.com");
             s.outcome = FetchOutcome::apiKey("ANTHROPIC_API_KEY");
             s.extras = good.extras;
             s.tokens = good.tokens;
             s.burnRates = good.burnRates;
             return s;
         },
         [&](const UsageSnapshot& s) {
             EXPECT_TRUE(s.windows.empty());
             EXPECT_TRUE(s.extras.empty());
             EXPECT_EQ(s.tokens, std::nullopt);
             EXPECT_EQ(s.burnRates, std::nullopt);
             EXPECT_EQ(s.identity, good.identity);
             EXPECT_EQ(s.outcome, FetchOutcome::apiKey("ANTHROPIC_API_KEY"));
         }},
    };
    const auto profile = addProfile(Provider::codex, "main");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(id, good);
        clockValue->fetch_add(Duration(1s).count());
        auto codex = std::make_shared<FakeAdapter>(Provider::codex,
                                                   [&](const Profile&, std::stop_token) { return c.answer(); });
        const auto result = service({codex})->refresh({profile}, settings, PollService::Policy::force());
        c.check(result.at(id));
    }
}

TEST_F(PollServiceTest, RecordsTheAccountTheIdentityAndToolsNotFound) {
    const auto fresh = addProfile(Provider::claude, "fresh");
    const auto signedOut = addProfile(Provider::claude, "out");
    const auto drifted = addProfile(Provider::claude, "work", Account("ann@example.com", "A"));
    const auto missing = addProfile(Provider::claude, "missing", Account("cy@example.com", std::nullopt));
    // A locator that finds no tool anywhere: the missing account's poll looks for it like an adapter.
    context.locator = std::make_shared<CLILocator>(std::make_shared<testing::FakeRunner>(),
                                                   std::map<Provider, fs::path>{}, "/bin/sh", dir / "user", "tester",
                                                   std::vector<fs::path>{}, std::string());
    const std::string notFound = CLILocatorError::notFound(Provider::claude).what();

    auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, const AdapterContext& context,
                                                                       std::stop_token) {
        if (p.id == fresh.id) {
            auto s = measured(p.id, now(), 0.1, "new@example.com");
            s.identity->organization = "Org";
            return s;
        }
        if (p.id == signedOut.id) {
            auto s = failed(p.id, FetchOutcome::loggedOut(), "Not logged in");
            s.identity = Identity{std::string("someone@example.com"), std::nullopt, std::nullopt};
            return s;
        }
        if (p.id == drifted.id) {
            auto s = measured(p.id, now(), 0.1, "ann@example.com");
            s.identity->organization = "B";
            return s;
        }
        if (p.id == missing.id) {
            try {
                ToolCommand::prepare(p, context);
            } catch (const CLILocatorError& error) {
                return failed(p.id, FetchOutcome::unavailable(error.what()), error.what());
            }
        }
        // The same sentence without the locator's error counts nothing.
        return failed(p.id, FetchOutcome::unavailable(notFound), notFound);
    });
    const auto other = addProfile(Provider::claude, "other");
    service({claude})->refresh({fresh, signedOut, drifted, missing, other}, settings, PollService::Policy::force());

    const auto config = ConfigStore(paths).load();
    EXPECT_EQ(config.profile(fresh.id)->account, Account("new@example.com", "Org"));
    EXPECT_EQ(config.profile(signedOut.id)->account, std::nullopt);

    const auto records = IdentityLedger(paths).read();
    EXPECT_EQ(records.count(fresh.id), 0u) << "no recorded account to compare with at poll time";
    EXPECT_EQ(IdentityLedger::drift(drifted, records, std::nullopt), Account("ann@example.com", "B"));

    EXPECT_EQ(WeekCounters(paths).read(), (WeekCounters::Counts{{"toolNotFound.claude", 1}}));
}

// ---- Token ledger ------------------------------------------------------------------------------

struct FileVersion {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    timespec modified{};
    bool operator==(const FileVersion& o) const {
        return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::ostream& operator<<(std::ostream& out, const FileVersion& v) {
    return out << "inode " << v.inode << ", " << v.size << " bytes, modified " << v.modified.tv_sec << "."
               << v.modified.tv_nsec;
}

FileVersion versionOf(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_size, st.st_mtim};
}

class PollServiceLedgerTest : public PollServiceTest {
protected:
    Profile profile;
    fs::path transcript;
    fs::path ledgerFile = paths.stateFile("tokens-claude-work.json");
    JSONDocument<TokenLedger> ledger = TokenLedger::document(StateStore(paths), ProfileID("claude-work"));
    std::unique_ptr<PollService> polls = service({answeringClaude()});

    void SetUp() override {
        PollServiceTest::SetUp();
        profile = addProfile(Provider::claude, "work", Account("ann@example.com", std::nullopt));
        transcript = fs::path(*profile.home.path()) / "projects" / "-src-app" / "a.jsonl";
    }

    // A forced poll a second after the last one; its local token totals.
    std::optional<TokenTotals> poll() {
        clockValue->fetch_add(Duration(1s).count());
        return polls->refresh({profile}, settings, PollService::Policy::force()).at(profile.id).tokens;
    }

    static TokenTotals today(std::int64_t tokens) { return {tokens, tokens, TokenTotals::Scope::thisMac}; }
};

TEST_F(PollServiceLedgerTest, LedgerIsWrittenOnlyWhenTheCountChanged) {
    testing::writeFile(transcript, transcriptLine("msg_1", start, 7, 3));
    EXPECT_EQ(poll(), today(10));
    const FileVersion first = versionOf(ledgerFile);

    // Nothing new: the file is not replaced, not even rewritten with the same bytes.
    EXPECT_EQ(poll(), today(10));
    EXPECT_EQ(poll(), today(10));
    EXPECT_EQ(versionOf(ledgerFile), first);
    EXPECT_FALSE(fs::exists(AtomicFile::backupPath(ledgerFile)));

    testing::writeFile(transcript, transcriptLine("msg_1", start, 7, 3) + transcriptLine("msg_2", start, 5, 5));
    EXPECT_EQ(poll(), today(20));
    EXPECT_FALSE(versionOf(ledgerFile) == first);
    EXPECT_EQ(ledger.read().seen.at("msg_2").tokens, 10);
}

TEST_F(PollServiceLedgerTest, LedgerChangedByAnotherWriterIsReadAgain) {
    testing::writeFile(transcript, transcriptLine("msg_1", start, 7, 3));
    EXPECT_EQ(poll(), today(10));
    const std::string day = DayKey::lastDays(1, now(), nullptr).at(0);

    // Another process counting into the same ledger replaces the file.
    ledger.update([&](TokenLedger& value) { value.record("msg_elsewhere", day, 500); });
    EXPECT_EQ(poll(), today(510));

    // A rewrite in place to the same size, told apart only by nanoseconds of its modification time.
    const FileVersion before = versionOf(ledgerFile);
    TokenLedger changed = ledger.read();
    changed.days[day] = 520;
    const std::string bytes = JSONDocument<TokenLedger>::encode(changed);
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), before.size);
    {
        const int fd = ::open(ledgerFile.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    timespec times[2] = {before.modified, before.modified};
    if (++times[1].tv_nsec == 1000000000) times[1] = {before.modified.tv_sec + 1, 0};
    ASSERT_EQ(::utimensat(AT_FDCWD, ledgerFile.c_str(), times, 0), 0);
    ASSERT_EQ(versionOf(ledgerFile).inode, before.inode);
    EXPECT_EQ(poll(), today(520));

    // Gone: counted anew from the transcripts.
    fs::remove(ledgerFile);
    EXPECT_EQ(poll(), today(10));
}

// ---- Planning ----------------------------------------------------------------------------------

TEST_F(PollServiceTest, IfOlderThanPlansOnlyDueAccounts) {
    auto at = [&](const ProfileID& id, Duration age) { return measured(id, start - age, 0.2); };
    std::vector<Profile> profiles;
    auto put = [&](Provider provider, const std::string& slug, std::optional<UsageSnapshot> snapshot,
                   ProfileState state = ProfileState::active, bool hidden = false) {
        profiles.push_back(addProfile(provider, slug, std::nullopt, state, hidden));
        if (snapshot) store(profiles.back().id, *snapshot);
        return profiles.back().id;
    };

    const auto young = put(Provider::claude, "young", at(ProfileID("claude-young"), 299s));
    const auto old = put(Provider::claude, "old", at(ProfileID("claude-old"), 300s));
    auto futureSnapshot = at(ProfileID("claude-future"), 0s);
    futureSnapshot.attemptedAt = start + 1min;
    const auto future = put(Provider::claude, "future", futureSnapshot);
    auto resetSnapshot = at(ProfileID("claude-reset"), 10s);
    resetSnapshot.windows = {LimitWindow::make("five_hour", std::nullopt, "5h", 0.9, start - 5s, 18000,
                                               LimitWindow::Kind::shortWindow)};
    const auto reset = put(Provider::claude, "reset", resetSnapshot);
    auto agyOut = failed(ProfileID("agy-out"), FetchOutcome::loggedOut(), "Not logged in");
    agyOut.fetchedAt = start - 24h;
    const auto agyLoggedOut = put(Provider::antigravity, "out", agyOut);
    auto claudeOut = agyOut;
    claudeOut.profileID = ProfileID("claude-out");
    const auto claudeLoggedOut = put(Provider::claude, "out", claudeOut);
    const auto fresh = put(Provider::claude, "fresh", std::nullopt);
    const auto agyFresh = put(Provider::antigravity, "fresh", std::nullopt);
    // Never polled, even when forced; their stored snapshots are still given back.
    const auto hidden = put(Provider::claude, "hidden", at(ProfileID("claude-hidden"), 1h), ProfileState::active, true);
    const auto pending = put(Provider::claude, "pending", at(ProfileID("claude-pending"), 1h), ProfileState::pending);
    const auto removing =
        put(Provider::claude, "removing", at(ProfileID("claude-removing"), 1h), ProfileState::removing);
    const auto noAdapter = put(Provider::codex, "main", at(ProfileID("codex-main"), 1h));

    auto agy = std::make_shared<FakeAdapter>(Provider::antigravity, [&](const Profile& p, std::stop_token) {
        return failed(p.id, FetchOutcome::loggedOut(), "Not logged in");
    });
    auto claude = answeringClaude();

    Recorder due;
    const auto result =
        service({claude, agy})->refresh(profiles, settings, PollService::Policy::ifOlderThan(300), due.handler());
    EXPECT_EQ(due.planned(), (std::vector<ProfileID>{old, future, reset, claudeLoggedOut, fresh, agyFresh}));
    for (const auto& id : {hidden, pending, removing, noAdapter}) EXPECT_EQ(result.count(id), 1u) << id;
    EXPECT_EQ(result.size(), profiles.size());

    // A refresh sends `planned` first, then `started` before `finished` for each account.
    const auto events = due.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<Event::Planned>(events.front().value));
    EXPECT_EQ(events.size(), 1 + 2 * due.planned().size());

    Recorder forced;
    service({claude, agy})->refresh(profiles, settings, PollService::Policy::force(), forced.handler());
    EXPECT_EQ(forced.planned(),
              (std::vector<ProfileID>{young, old, future, reset, agyLoggedOut, claudeLoggedOut, fresh, agyFresh}));

    // Named accounts are polled whether due or not, in the profiles' order; one that is never
    // polled stays so, and a name without a profile is no account.
    Recorder named;
    service({claude, agy})
        ->refresh(profiles, settings,
                  PollService::Policy::accounts({agyLoggedOut, hidden, ProfileID("claude-gone"), young, pending}),
                  named.handler());
    EXPECT_EQ(named.planned(), (std::vector<ProfileID>{young, agyLoggedOut}));
}

// ---- Concurrency -------------------------------------------------------------------------------

// The most calls that overlapped at one instant.
std::size_t mostAtOnce(std::vector<Call> calls) {
    std::vector<std::pair<Steady::time_point, int>> edges;
    for (const auto& c : calls) {
        edges.emplace_back(c.start, +1);
        edges.emplace_back(c.end, -1);
    }
    std::sort(edges.begin(), edges.end());  // at equal times an end (-1) sorts before a start
    int running = 0;
    int most = 0;
    for (const auto& [time, step] : edges) most = std::max(most, running += step);
    return static_cast<std::size_t>(most);
}

TEST_F(PollServiceTest, AtMostTwoPollsRunAtOnce) {
    std::vector<Profile> first;
    std::vector<Profile> second;
    for (int i = 0; i < 6; ++i)
        (i < 3 ? first : second).push_back(addProfile(Provider::codex, "p" + std::to_string(i)));
    auto codex = std::make_shared<FakeAdapter>(Provider::codex, [&](const Profile& p, std::stop_token) {
        std::this_thread::sleep_for(40ms);
        return measured(p.id, now(), 0.1);
    });
    auto polls = service({codex});

    // One refresh of three accounts: the third starts only after one of the first two ended.
    polls->refresh(first, settings, PollService::Policy::force());
    auto calls = codex->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(mostAtOnce(calls), 2u);
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.start < b.start; });
    EXPECT_GE(calls[2].start, std::min(calls[0].end, calls[1].end));

    // Two refreshes of one service at the same time still run no more than two tools.
    std::thread other([&] { polls->refresh(second, settings, PollService::Policy::force()); });
    polls->refresh(first, settings, PollService::Policy::force());
    other.join();
    calls = codex->calls();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_LE(mostAtOnce({calls.begin() + 3, calls.end()}), 2u);
}

TEST_F(PollServiceTest, SecondCallerJoinsTheRunningPoll) {
    const auto profile = addProfile(Provider::claude, "work");
    Gate gate;
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token) {
        gate.enter();
        return measured(p.id, now(), 0.3);
    });
    // A caller that waited for the lock instead of joining would give up long before the gate opens.
    auto polls = service({claude}, 2, 100ms);

    Recorder firstEvents;
    Recorder secondEvents;
    std::thread first([&] {
        polls->refresh({profile}, settings, PollService::Policy::force(), firstEvents.handler());
    });
    ASSERT_TRUE(gate.waitEntered());
    std::thread second([&] {
        polls->refresh({profile}, settings, PollService::Policy::force(), secondEvents.handler());
    });
    ASSERT_TRUE(eventually([&] { return secondEvents.started(profile.id); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(secondEvents.finished(profile.id), std::nullopt);
    gate.open();
    first.join();
    second.join();

    EXPECT_EQ(claude->calls().size(), 1u);
    EXPECT_EQ(firstEvents.finished(profile.id), FetchOutcome::ok());
    EXPECT_EQ(secondEvents.finished(profile.id), FetchOutcome::ok());
}

// ---- Locks, removal, cancellation --------------------------------------------------------------

TEST_F(PollServiceTest, HeldPollLockGivesTheUnfinishedCheckAndChangesNothing) {
    const auto profile = addProfile(Provider::claude, "work");
    const auto other = addProfile(Provider::claude, "other");
    store(profile.id, measured(profile.id, start - 1h, 0.2));
    const std::string before = testing::readFile(snapshotsFile());
    const auto heldWork = PollLock::acquire(paths, profile.id, 0s);
    const auto heldOther = PollLock::acquire(paths, other.id, 0s);

    auto claude = answeringClaude();
    Recorder events;
    const auto result = service({claude}, 2, 100ms)
                            ->refresh({profile, other}, settings, PollService::Policy::force(), events.handler());

    const std::string message = "Another check of claude-work didn't finish.";
    EXPECT_EQ(PollService::unfinishedCheck(profile.id), message);
    EXPECT_EQ(events.finished(profile.id), FetchOutcome::unavailable(message));
    EXPECT_EQ(events.finished(other.id), FetchOutcome::unavailable("cancelled")) << "nothing stored to show";
    EXPECT_TRUE(claude->calls().empty());
    EXPECT_EQ(testing::readFile(snapshotsFile()), before);
    EXPECT_EQ(result, stored());
    EXPECT_TRUE(problems().empty());
}

TEST_F(PollServiceTest, AnotherProcessStoringMeanwhileWinsWithoutRunningTheTool) {
    const auto profile = addProfile(Provider::claude, "work");
    store(profile.id, measured(profile.id, start - 1h, 0.2));
    std::optional<PollLock> held = PollLock::acquire(paths, profile.id, 0s);

    auto claude = answeringClaude();
    auto polls = service({claude});
    Recorder events;
    std::thread refresh([&] {
        polls->refresh({profile}, settings, PollService::Policy::force(), events.handler());
    });
    ASSERT_TRUE(eventually([&] { return events.started(profile.id); }));
    const auto theirs = failed(profile.id, FetchOutcome::loggedOut(), "Not logged in");
    store(profile.id, theirs);
    held.reset();
    refresh.join();

    EXPECT_TRUE(claude->calls().empty());
    EXPECT_EQ(events.finished(profile.id), FetchOutcome::loggedOut());
    EXPECT_EQ(stored().at(profile.id), theirs);
}

TEST_F(PollServiceTest, ProfileRemovedOrRecreatedDuringItsPollIsNotStored) {
    struct Case {
        const char* name;
        std::function<void(ZumbrelConfig&, const Profile&)> change;
    };
    const Case cases[] = {
        {"removed", [](ZumbrelConfig& c, const Profile& p) { c.forget(p.id); }},
        {"re-created", [](ZumbrelConfig& c, const Profile& p) {
             c.forget(p.id);
             auto again = p;
             again.createdAt = p.createdAt + 1s;
             again.account.reset();
             c.profiles.push_back(again);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case: neither the file nor its backup.
        fs::remove(paths.config());
        fs::remove(fs::path(paths.config()) += ".bak");
        const auto profile = addProfile(Provider::claude, "work", Account("ann@example.com", "A"));
        auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token) {
            ConfigStore(paths).update([&](ZumbrelConfig& config) { c.change(config, p); });
            auto s = failed(p.id, FetchOutcome::unavailable("down"), "down");
            s.identity = Identity{std::string("bob@example.com"), std::nullopt, std::string("B")};
            return s;
        });
        Recorder events;
        const auto result =
            service({claude})->refresh({profile}, settings, PollService::Policy::force(), events.handler());

        EXPECT_EQ(claude->calls().size(), 1u);
        EXPECT_TRUE(result.empty());
        EXPECT_FALSE(fs::exists(snapshotsFile()));
        EXPECT_FALSE(fs::exists(paths.stateFile("identities.json")));
        EXPECT_TRUE(problems().empty());
        EXPECT_EQ(events.finished(profile.id), FetchOutcome::unavailable("cancelled"));
        const auto after = ConfigStore(paths).load().profile(profile.id);
        if (after) {
            EXPECT_EQ(after->account, std::nullopt);
        }
    }
}

TEST_F(PollServiceTest, CancelledPollLeavesEveryDocumentAsItWas) {
    const auto profile = addProfile(Provider::claude, "work", Account("ann@example.com", "A"));
    store(profile.id, measured(profile.id, start - 1h, 0.2, "ann@example.com"));
    const auto snapshotsBefore = testing::readFile(snapshotsFile());
    const auto configBefore = testing::readFile(paths.config());
    testing::writeFile(fs::path(*profile.home.path()) / "projects" / "-a" / "t.jsonl",
                       transcriptLine("msg_1", start, 1, 1));

    Gate gate;
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token stop) {
        gate.enter();
        eventually([&] { return stop.stop_requested(); });
        auto s = measured(p.id, now(), 0.9, "bob@example.com");  // would record an identity
        s.outcome = FetchOutcome::unavailable("late");
        s.lastError = "late";  // would record a problem
        return s;
    });
    auto polls = service({claude});
    Recorder events;
    std::stop_source cancel;
    std::thread refresh([&] {
        polls->refresh({profile}, settings, PollService::Policy::force(), events.handler(), cancel.get_token());
    });
    ASSERT_TRUE(gate.waitEntered());
    cancel.request_stop();
    gate.open();
    refresh.join();

    // Cancelled before it started: the tool is not even run, however long the refresh takes to
    // get from starting the poll to the rest of its work (here the caller's handler dawdles).
    std::stop_source early;
    early.request_stop();
    const auto slowHandler = [](const Event& event) {
        if (std::holds_alternative<Event::Started>(event.value)) std::this_thread::sleep_for(200ms);
    };
    polls->refresh({profile}, settings, PollService::Policy::force(), slowHandler, early.get_token());

    EXPECT_EQ(claude->calls().size(), 1u);
    EXPECT_EQ(events.finished(profile.id), FetchOutcome::ok()) << "the stored snapshot";
    EXPECT_EQ(testing::readFile(snapshotsFile()), snapshotsBefore);
    EXPECT_EQ(testing::readFile(paths.config()), configBefore);
    EXPECT_FALSE(fs::exists(paths.stateFile("identities.json")));
    EXPECT_FALSE(fs::exists(paths.stateFile("tokens-claude-work.json")));
    EXPECT_FALSE(fs::exists(paths.stateFile("problems.json")));
}

TEST_F(PollServiceTest, InvalidProfileIDIsNeverPolledIntoAFileName) {
    Profile bad = addProfile(Provider::claude, "work");
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.profiles.clear(); });
    bad.id = ProfileID("claude-../../escape");
    add(bad);

    auto claude = answeringClaude();
    auto polls = service({claude});
    Recorder events;
    polls->refresh({bad}, settings, PollService::Policy::force(), events.handler());
    polls->refresh({bad}, settings, PollService::Policy::force());

    EXPECT_TRUE(claude->calls().empty());
    EXPECT_EQ(events.finished(bad.id), FetchOutcome::unavailable("cancelled"));
    const auto logged = problems();
    ASSERT_EQ(logged.size(), 1u) << "recorded once, not on every refresh";
    EXPECT_EQ(logged[0].area, "check");
    EXPECT_EQ(logged[0].message, "claude-../../escape: check skipped (not a valid profile id)");
    EXPECT_FALSE(fs::exists(snapshotsFile()));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos) << entry.path();
}

// ---- Problems ----------------------------------------------------------------------------------

TEST_F(PollServiceTest, OnlyANewFailureRecordsAProblem) {
    const auto profile = addProfile(Provider::claude, "work");
    struct Step {
        FetchOutcome outcome;
        std::optional<std::string> error;
        std::optional<std::string> problem;  // the problem recorded by this poll
    };
    const std::string unavailable = "claude-work: check failed (unavailable)";
    const Step steps[] = {
        {FetchOutcome::unavailable("boom"), "boom", unavailable},
        {FetchOutcome::unavailable("boom"), "boom", std::nullopt},
        {FetchOutcome::unavailable("bang"), "bang", unavailable},
        {FetchOutcome::unavailable("quiet"), std::nullopt, unavailable},  // kept as "poll failed"
        {FetchOutcome::unavailable("quiet"), std::nullopt, std::nullopt},
        {FetchOutcome::ok(), std::nullopt, std::nullopt},
        {FetchOutcome::loggedOut(), "Not logged in", "claude-work: check failed (loggedOut)"},
        {FetchOutcome::ok(), std::nullopt, std::nullopt},
        {FetchOutcome::apiKey("env"), std::nullopt, "claude-work: check failed (apiKey)"},
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& step = steps[i];
        auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token) {
            if (step.outcome.isOk()) return measured(p.id, now(), 0.1);
            return failed(p.id, step.outcome, step.error);
        });
        service({claude})->refresh({profile}, settings, PollService::Policy::force());
        const auto logged = problems();
        if (step.problem) {
            ASSERT_EQ(logged.size(), ++count);
            EXPECT_EQ(logged.back().area, "check");
            EXPECT_EQ(logged.back().message, *step.problem);
        } else {
            EXPECT_EQ(logged.size(), count);
        }
        clockValue->fetch_add(Duration(1min).count());
    }
}

TEST(PollServiceAdapters, DefaultsServeEveryTool) {
    for (const Provider provider : provider::allCases) {
        const auto adapter = PollService::defaultAdapters()(provider);
        ASSERT_NE(adapter, nullptr) << provider::rawValue(provider);
        EXPECT_EQ(adapter->provider(), provider);
        EXPECT_EQ(PollService::defaultAdapters()(provider), adapter) << "made once";
    }
}

// ---- Next reset --------------------------------------------------------------------------------

TEST_F(PollServiceTest, NextResetIsTheEarliestFutureAccountWindowReset) {
    auto profile = [&](const std::string& slug, ProfileState state = ProfileState::active, bool hidden = false) {
        return Profile::make(Provider::claude, slug, slug, ProfileHome::makeDefault(), state, hidden, start);
    };
    auto windowAt = [](std::string id, Time reset, LimitWindow::Kind kind = LimitWindow::Kind::longWindow) {
        return LimitWindow::make(std::move(id), std::nullopt, "w", 0.5, reset, std::nullopt, kind);
    };
    const Time now = start;
    auto measuredAt = [&](std::vector<LimitWindow> windows, Time fetched) {
        UsageSnapshot s;
        s.fetchedAt = fetched;
        s.windows = std::move(windows);
        return s;
    };
    auto snapshot = [&](std::vector<LimitWindow> windows) { return measuredAt(std::move(windows), now - 1h); };
    const std::vector<Profile> profiles = {profile("a"), profile("b"), profile("hidden", ProfileState::active, true),
                                           profile("pending", ProfileState::pending)};
    struct Case {
        const char* name;
        Snapshots snapshots;
        std::optional<Time> expected;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"earliest of two accounts",
         {{ProfileID("claude-a"), snapshot({windowAt("w", now + 2h), windowAt("x", now + 3h)})},
          {ProfileID("claude-b"), snapshot({windowAt("w", now + 1h)})}},
         now + 1h},
        {"at or before now is ignored",
         {{ProfileID("claude-a"), snapshot({windowAt("w", now), windowAt("x", now - 1min), windowAt("y", now + 4h)})}},
         now + 4h},
        {"at or before the measurement is ignored",
         {{ProfileID("claude-a"), measuredAt({windowAt("w", now + 1h)}, now + 1h)}},
         std::nullopt},
        {"model windows are ignored",
         {{ProfileID("claude-a"), snapshot({windowAt("m", now + 1min, LimitWindow::Kind::model)})}},
         std::nullopt},
        {"hidden and inactive profiles are ignored",
         {{ProfileID("claude-hidden"), snapshot({windowAt("w", now + 1min)})},
          {ProfileID("claude-pending"), snapshot({windowAt("w", now + 1min)})},
          {ProfileID("claude-gone"), snapshot({windowAt("w", now + 1min)})}},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NextReset::after(now, profiles, c.snapshots), c.expected) << c.name;
}

// ---- Cost --------------------------------------------------------------------------------------

// The overhead per account is measured by bench/PollServiceBench.cpp; here only that a refresh of
// many accounts stores every one of them, two at a time.
TEST_F(PollServiceTest, RefreshesManyAccountsTwoAtATime) {
    std::vector<Profile> profiles;
    for (int i = 0; i < 10; ++i)
        profiles.push_back(
            addProfile(Provider::claude, "p" + std::to_string(i), Account("ann@example.com", std::nullopt)));
    auto claude = std::make_shared<FakeAdapter>(Provider::claude, [&](const Profile& p, std::stop_token) {
        std::this_thread::sleep_for(5ms);
        return measured(p.id, now(), 0.1, "ann@example.com");
    });
    const auto result = service({claude})->refresh(profiles, settings, PollService::Policy::force());
    EXPECT_EQ(result.size(), profiles.size());
    EXPECT_EQ(stored().size(), profiles.size());
    const auto calls = claude->calls();
    ASSERT_EQ(calls.size(), profiles.size());
    EXPECT_LE(mostAtOnce(calls), 2u);
}

}  // namespace
}  // namespace zumbrel
