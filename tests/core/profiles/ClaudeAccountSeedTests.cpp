/*
 * Checks how a profile's `.claude.json` gets onboarding keys and folder trust copied in from the
 * plain setup and from other profiles, and when it must stay as it is. The tests write JSON files
 * under a SeedTestHome, ask `prepare()` whether there is a plan or let `seed()` carry it out, and
 * compare the returned Outcome with what is on disk. A callback given as the last argument of
 * `seed()` runs between preparing and committing, so a test can change the file at just that
 * moment. Two constructor arguments of the seed, the reader and the stager, are replaced where a
 * test counts reads or needs a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GitTestRepo.hpp"
#include "core/platform/Files.hpp"
#include "SeedTestHome.hpp"
#include "core/profiles/ClaudeAccountSeed.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using Seed = ClaudeAccountSeed;
using testing::readFile;
using testing::SeedTestHome;
using testing::writeFile;

// The top-level keys (or a member's keys) of a JSON text, in their order.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    // ordered_json keeps the order of insertion, so the vector shows where a key was added; plain
    // nlohmann::json would sort the keys and hide a change of order.
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Changes the file in place (same inode), as another writer would.
void rewriteInPlace(const fs::path& file, const std::string& bytes) {
    // Opening for reading as well as writing keeps the present content, where `out` alone would
    // truncate it. Bytes beyond the new text would stay, so the callers pass text of the same
    // length: `{ "a": 2}` over `{ "a": 1}` changes exactly one byte.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(0);
    out << bytes;
}

// `home` must stay declared before `seed`: members are initialised in the order of their
// declaration, and the initialiser of `seed` calls `home.paths()` and `home.realHome()`.
class ClaudeAccountSeedTest : public ::testing::Test {
protected:
    SeedTestHome home;
    Seed seed{home.paths(), home.realHome()};
};

// Of the three keys in the plain setup only `lastOnboardingVersion` is copied.
// `hasCompletedOnboarding` is already there, and its `false` counts as present and is not
// overruled by the plain setup's `true`; `theme` is no onboarding key.
TEST_F(ClaudeAccountSeedTest, CopiesOnlyMissingOnboardingKeysKeepingOrderModeAndEveryOtherKey) {
    writeFile(home.plainFile(),
              R"({"hasCompletedOnboarding": true, "lastOnboardingVersion": {"v": [1, 2]}, "theme": "x"})");
    const Profile work = home.profile("work", R"({"zeta": 1, "hasCompletedOnboarding": false, "alpha": {"dir": "/p/q", "n": null}})");
    fs::permissions(home.file("work"), fs::perms(0640));
    // A file created under this mask loses its group and other bits: 0640 becomes 0600. Finding
    // 0640 afterwards therefore shows that the mode was set explicitly and not just asked for at
    // creation. The mask belongs to the whole process, so it is put back before the first
    // expectation.
    const mode_t mask = ::umask(077);
    const auto outcome = seed.seed(work, std::nullopt, {});
    ::umask(mask);

    // The first list of an Outcome holds the copied onboarding keys, the second the trust copies.
    EXPECT_EQ(outcome, (Seed::Outcome{{"lastOnboardingVersion"}, {}}));
    // Compared as text because parsing would hide the layout: two spaces of indent, `/` written as
    // `\/` (which nlohmann's own `dump()` does not do), the new key behind the existing ones and
    // no line end after the last brace.
    EXPECT_EQ(readFile(home.file("work")), "{\n"
                                           "  \"zeta\": 1,\n"
                                           "  \"hasCompletedOnboarding\": false,\n"
                                           "  \"alpha\": {\n"
                                           "    \"dir\": \"\\/p\\/q\",\n"
                                           "    \"n\": null\n"
                                           "  },\n"
                                           "  \"lastOnboardingVersion\": {\n"
                                           "    \"v\": [\n"
                                           "      1,\n"
                                           "      2\n"
                                           "    ]\n"
                                           "  }\n"
                                           "}");
    EXPECT_EQ(fs::status(home.file("work")).permissions(), fs::perms(0640)) << "mode kept under a tight umask";
    EXPECT_TRUE(home.staged("work").empty());

    // With nothing left to copy the file is not written again.
    const auto before = files::snapshotRegularFile(home.file("work"));
    EXPECT_FALSE(seed.prepare(work, std::nullopt));
    EXPECT_TRUE(seed.seed(work, std::nullopt, {}).isEmpty());
    const auto after = files::snapshotRegularFile(home.file("work"));
    // Equal bytes alone would also result from writing the same content again. The inode shows
    // that no new file was put in the place of the old one.
    EXPECT_EQ(after->status.st_ino, before->status.st_ino);
    EXPECT_EQ(after->bytes, before->bytes);
}

// Each case breaks one condition and expects no plan. Either the profile itself is the reason, and
// `spoil` is null, or the profile is `work` and `spoil` damages its file or the folder around it.
TEST_F(ClaudeAccountSeedTest, GivesNoPlanWhereItMustNotWrite) {
    writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
    const std::string fresh = "{}";
    const Profile work = home.profile("work", fresh);
    const auto elsewhere = home.root() / "mine";
    writeFile(elsewhere / ".claude.json", fresh);

    // `spoil` is a plain function pointer, so its lambdas can capture nothing and get the home as
    // an argument.
    const struct {
        const char* name;
        Profile profile;
        void (*spoil)(const SeedTestHome&);
    } cases[] = {
        {"a Codex profile",
         Profile::make(Provider::codex, "work", "w", ProfileHome::makePath(*work.home.path()), ProfileState::active,
                       false, Time{}),
         nullptr},
        {"the default setup",
         Profile::make(Provider::claude, "main", "m", ProfileHome::makeDefault(), ProfileState::active, false, Time{}),
         nullptr},
        {"a folder Zumbrel doesn't own",
         Profile::make(Provider::claude, "mine", "m", ProfileHome::makePath(elsewhere.string()), ProfileState::active,
                       false, Time{}),
         nullptr},
        {"a home others can read", work, [](const SeedTestHome& h) { fs::permissions(h.paths().root(), fs::perms(0750)); }},
        {"a linked file", work,
         [](const SeedTestHome& h) {
             // The link leads to a valid `{}`, so the content gives no reason to refuse and only
             // the link does. The old file has to go first because a symlink cannot be created
             // over an existing name.
             writeFile(h.root() / "real.json", "{}");
             fs::remove(h.file("work"));
             fs::create_symlink(h.root() / "real.json", h.file("work"));
         }},
        {"a missing file", work, [](const SeedTestHome& h) { fs::remove(h.file("work")); }},
        {"not an object", work, [](const SeedTestHome& h) { writeFile(h.file("work"), "[]"); }},
        {"not JSON", work, [](const SeedTestHome& h) { writeFile(h.file("work"), "{\"a\": "); }},
    };
    for (const auto& c : cases) {
        // Undoes the case before. Without the removal, writing after the linked case would follow
        // the link and fill `real.json` while the link stayed. Removing a file that is already
        // gone is no error, which the round after the missing file needs. The 0700 takes back the
        // 0750 of the readable home.
        fs::remove(home.file("work"));
        writeFile(home.file("work"), fresh);
        fs::permissions(home.paths().root(), fs::perms(0700));
        // A plan must exist before the damage; otherwise the refusal below could have some other
        // cause and prove nothing about the case.
        ASSERT_TRUE(seed.prepare(work, std::nullopt)) << "the untouched case works";
        if (c.spoil) c.spoil(home);
        EXPECT_FALSE(seed.prepare(c.profile, std::nullopt)) << c.name;
    }
}

// The three folders from `app` up to the root show one rule each. For `app` the plain setup holds
// 1, which is not a boolean, so the trust comes from the profile `other`. For `work` both sources
// say true and the plain setup wins. For the root the plain setup says true, but the target
// already holds the string "yes", which is kept.
TEST_F(ClaudeAccountSeedTest, CopiesTrustForEveryCandidateKeyFromThePlainSetupFirst) {
    const fs::path work = home.root() / "code";
    const fs::path app = work / "app";
    fs::create_directories(app);
    const std::string appKey = app.string();
    const std::string workKey = work.string();
    const std::string rootKey = home.root().string();

    const auto projects = [](const std::vector<std::pair<std::string, nlohmann::ordered_json>>& entries) {
        // Starting from an explicit empty object keeps `projects` an object even without entries.
        // The entries keep the order they are given in, which the check of the key order further
        // down relies on.
        nlohmann::ordered_json object = {{"projects", nlohmann::ordered_json::object()}};
        for (const auto& [key, entry] : entries) object["projects"][key] = entry;
        return object.dump();
    };
    const nlohmann::ordered_json yes = {{"hasTrustDialogAccepted", true}};
    writeFile(home.plainFile(), projects({{workKey, yes},
                                          {rootKey, yes},
                                          {appKey, {{"hasTrustDialogAccepted", 1}}}}));  // 1 is not trust
    const Profile other = home.profile("other", projects({{appKey, yes}, {workKey, yes}}));
    // This profile's folder is never created. It stands first in the list of sources, so the test
    // also shows that such a profile does not keep `other` from being used.
    const Profile elsewhere = Profile::make(Provider::claude, "away", "a",
                                            ProfileHome::makePath((home.root() / "away").string()),
                                            ProfileState::active, false, Time{});
    // The target has an explicit `false` for `app`, which a copy turns into `true` while
    // `allowedTools` stays, and no entry at all for `work`, which a copy has to add.
    const Profile work1 = home.profile(
        "work", projects({{appKey, {{"allowedTools", {"Bash"}}, {"hasTrustDialogAccepted", false}}},
                          {rootKey, {{"hasTrustDialogAccepted", "yes"}}}}));

    // Declared before the seed that uses it, as the reader holds a reference to this map. A path
    // that was never read counts as 0.
    std::map<fs::path, int> reads;
    const Seed counting(home.paths(), home.realHome(), [&](const fs::path& path) -> std::optional<std::string> {
        ++reads[path];
        return readFile(path);
    });
    // The list contains the target profile too, and the expected outcome below never names it as a
    // source.
    const auto outcome = counting.seed(work1, appKey, {elsewhere, work1, other});

    EXPECT_EQ(outcome.trusted, (std::vector<Seed::TrustCopy>{
                                   {appKey, Seed::TrustSource::profile(ProfileID("claude-other"))},
                                   {workKey, Seed::TrustSource::plainClaude()},
                               }));
    EXPECT_TRUE(outcome.onboardingKeys.empty());
    EXPECT_EQ(reads[home.file("other")], 1) << "a profile's file is read once per seeding";

    const auto written = nlohmann::ordered_json::parse(readFile(home.file("work")));
    // `app` and the root keep their places and the added `work` comes last, although it lies
    // between them in the folder tree.
    EXPECT_EQ(keysOf(written["projects"]), (std::vector<std::string>{appKey, rootKey, workKey}));
    EXPECT_EQ(written["projects"][appKey],
              (nlohmann::ordered_json{{"allowedTools", {"Bash"}}, {"hasTrustDialogAccepted", true}}));
    EXPECT_EQ(written["projects"][rootKey], (nlohmann::ordered_json{{"hasTrustDialogAccepted", "yes"}}))
        << "a value that is not a boolean is left alone";
    EXPECT_EQ(written["projects"][workKey], yes);
}

// The worktree lies beside the main checkout and not below it, so going up through its parent
// folders would never meet the trusted key. The trust is found only through Git's link between the
// two, and it is stored under the main checkout's path, not the worktree's.
TEST_F(ClaudeAccountSeedTest, TrustOfTheMainCheckoutReachesAGitWorktree) {
    const testing::GitTestRepo repo(home.root() / "repo");
    nlohmann::ordered_json plain;
    plain["projects"][repo.main().string()]["hasTrustDialogAccepted"] = true;
    writeFile(home.plainFile(), plain.dump());
    const Profile work = home.profile("work", "{\"projects\": {}}");

    const auto outcome = seed.seed(work, repo.worktree().string(), {});
    EXPECT_EQ(outcome.trusted,
              (std::vector<Seed::TrustCopy>{{repo.main().string(), Seed::TrustSource::plainClaude()}}));
}

// The plain setup trusts the folder, so there would be something to copy. The target is refused as
// a whole when `projects` is an array, and also when a single entry is no object, even under the
// unrelated key `/x`.
TEST_F(ClaudeAccountSeedTest, LeavesAProjectsValueItDoesNotUnderstandAlone) {
    nlohmann::ordered_json plain;
    plain["projects"][home.root().string()]["hasTrustDialogAccepted"] = true;
    writeFile(home.plainFile(), plain.dump());
    for (const char* text : {R"({"projects": []})", R"({"projects": {"/x": true}})"}) {
        const Profile work = home.profile("work", text);
        EXPECT_FALSE(seed.prepare(work, Seed::Trust{home.root().string(), {}})) << text;
    }
}

// The three changes differ in what gives them away: the content, the mode with equal bytes, and
// the file's identity with equal bytes. In each case the outcome must be empty, the other writer's
// file must survive and no staged file may be left.
TEST_F(ClaudeAccountSeedTest, AChangeAfterPreparingWinsOverTheSeed) {
    writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
    const struct {
        const char* name;
        void (*change)(const fs::path& file);
        std::string expected;
    } cases[] = {
        {"one byte", [](const fs::path& f) { rewriteInPlace(f, "{ \"a\": 2}"); }, "{ \"a\": 2}"},
        {"the permission bits", [](const fs::path& f) { fs::permissions(f, fs::perms(0644)); }, "{ \"a\": 1}"},
        {"a replaced file",
         [](const fs::path& f) {
             // The bytes match the original, so a comparison of the content alone would miss that
             // the name now belongs to another file.
             writeFile(f.string() + ".new", "{ \"a\": 1}");
             fs::rename(f.string() + ".new", f);
         },
         "{ \"a\": 1}"},
    };
    for (const auto& c : cases) {
        const Profile work = home.profile("work", "{ \"a\": 1}");
        // Sets a known starting point, so that 0644 is a real change in the second case and does
        // not carry over into the third.
        fs::permissions(home.file("work"), fs::perms(0600));
        const auto outcome = seed.seed(work, std::nullopt, {}, [&] { c.change(home.file("work")); });
        EXPECT_TRUE(outcome.isEmpty()) << c.name;
        EXPECT_EQ(readFile(home.file("work")), c.expected) << c.name;
        EXPECT_TRUE(home.staged("work").empty()) << c.name;
    }
}

// Gives the file a named entry in its access-control list and puts its permission bits back, so
// that only the list differs; false when the file system has no such lists.
bool addAccessEntry(const fs::path& file) {
    // Adding the entry makes setfacl recompute the list's mask, which appears as the group bits:
    // 0600 turns into 0640. Without putting the mode back, a check of the permission bits alone
    // would notice the change and the list would go untested.
    const auto mode = fs::status(file).permissions();
    const std::string command = "setfacl -m u:nobody:r " + Shell::quote(file.string()) + " 2>/dev/null";
    // The status is also non-zero when the shell finds no setfacl, so both obstacles lead to the
    // same `false`.
    if (std::system(command.c_str()) != 0) return false;
    fs::permissions(file, mode);
    return true;
}

TEST_F(ClaudeAccountSeedTest, AFileWithAnAccessListIsNeitherSeededNorReplaced) {
    writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
    const Profile work = home.profile("work", "{}");
    if (!addAccessEntry(home.file("work"))) GTEST_SKIP() << "no setfacl or no access-control lists here";
    EXPECT_FALSE(seed.prepare(work, std::nullopt));

    // Removing the file drops its access list as well; writing into the existing file would keep
    // the list, and the seeding below would be refused already while preparing.
    fs::remove(home.file("work"));
    writeFile(home.file("work"), "{}");
    // Checked after the call because an empty outcome alone could also mean that the callback
    // never ran or that setfacl failed in it.
    bool added = false;
    EXPECT_TRUE(seed.seed(work, std::nullopt, {}, [&] { added = addAccessEntry(home.file("work")); }).isEmpty());
    EXPECT_TRUE(added);
    EXPECT_EQ(readFile(home.file("work")), "{}");
    EXPECT_TRUE(home.staged("work").empty());
}

TEST_F(ClaudeAccountSeedTest, TheSeededFileKeepsItsOwnerAndAChangedOwnerStopsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
    // Any id other than the superuser's will do: a file newly created by this process would belong
    // to the superuser, so finding this owner shows that it was carried over.
    const uid_t someone = 65534;
    const gid_t theirGroup = 65534;

    const Profile work = home.profile("work", "{}");
    ASSERT_EQ(::chown(home.file("work").c_str(), someone, theirGroup), 0);
    // 0604 lets others read but not the group, which a usual mask does not produce: 0666 under 022
    // gives 0644.
    fs::permissions(home.file("work"), fs::perms(0604));
    EXPECT_EQ(seed.seed(work, std::nullopt, {}), (Seed::Outcome{{"hasCompletedOnboarding"}, {}}));
    const auto seeded = files::snapshotRegularFile(home.file("work"));
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->status.st_uid, someone);
    EXPECT_EQ(seeded->status.st_gid, theirGroup);
    // `st_mode` also holds the file type, 0100604 for this regular file; the mask leaves only the
    // permission bits.
    EXPECT_EQ(seeded->status.st_mode & 07777, 0604u);

    // The owner changes between preparing and committing: the file stays as it is.
    writeFile(home.file("work"), "{}");
    // Bytes and mode stay the same here, so only the owner can stop the seeding. A failing
    // ASSERT_EQ leaves just the lambda, which is why the lambda must return nothing.
    EXPECT_TRUE(seed.seed(work, std::nullopt, {}, [&] {
                        ASSERT_EQ(::chown(home.file("work").c_str(), ::geteuid(), ::getegid()), 0);
                    }).isEmpty());
    EXPECT_EQ(readFile(home.file("work")), "{}");
    EXPECT_TRUE(home.staged("work").empty());
}

// An exception from the stager does not leave `seed()`; it becomes an empty outcome, and the
// target has not been touched by then.
TEST_F(ClaudeAccountSeedTest, AStagingFailureLeavesTheUsersFile) {
    writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
    const Profile work = home.profile("work", "{}");
    const Seed failing(
        home.paths(), home.realHome(), [](const fs::path& p) { return std::optional<std::string>(readFile(p)); },
        [](const fs::path&, const std::string&, std::uint16_t, const Seed::Owner&) -> fs::path {
            throw std::runtime_error("disk full");
        });
    EXPECT_TRUE(failing.seed(work, std::nullopt, {}).isEmpty());
    EXPECT_EQ(readFile(home.file("work")), "{}");

    // The stager itself never leaves a file behind it could not finish.
    const fs::path target = home.file("work");
    // The parent folder does not exist, so the staged file cannot even be created. When called
    // directly the stager throws, unlike `seed()` above.
    EXPECT_THROW(Seed::stageFile(home.root() / "missing" / "x.json", "{}", 0600, Seed::Owner{::geteuid(), ::getegid()}),
                 FileSystemError);
    const fs::path staged = Seed::stageFile(target, "{\"a\":1}", 0604, Seed::Owner{::geteuid(), ::getegid()});
    // A staged file in the target's own folder is on the same file system, which a rename needs in
    // order to replace the target in one step. Its name is a dot, the target's name and another
    // dot with a suffix, hence the two leading dots.
    EXPECT_EQ(staged.parent_path(), target.parent_path());
    EXPECT_TRUE(staged.filename().string().starts_with("..claude.json."));
    EXPECT_EQ(fs::status(staged).permissions(), fs::perms(0604));
    EXPECT_EQ(readFile(staged), "{\"a\":1}");
}

// Sharing is decided by the folder a path leads to, not by its text. A link to the folder counts,
// while the asking profile itself and profiles of another tool do not.
TEST_F(ClaudeAccountSeedTest, AFolderAnotherClaudeProfileUsesIsShared) {
    const Profile work = home.profile("work", "{}");
    const fs::path folder = home.folder("work");
    fs::create_directory_symlink(folder, home.root() / "alias");
    const auto other = [](const std::string& slug, Provider provider, const fs::path& path) {
        return Profile::make(provider, slug, slug, ProfileHome::makePath(path.string()), ProfileState::active, false,
                             Time{});
    };
    // `work` is in the list with this very folder and is passed over by its id; otherwise each
    // profile would share its folder with itself.
    EXPECT_FALSE(Seed::isShared(folder, {work, other("home", Provider::claude, home.folder("home"))}, work.id));
    EXPECT_FALSE(Seed::isShared(folder, {other("x", Provider::codex, folder)}, work.id)) << "another tool";
    EXPECT_TRUE(Seed::isShared(folder, {work, other("alias", Provider::claude, home.root() / "alias")}, work.id));
    // A folder that does not exist counts as shared even with no other profile around, so a caller
    // cannot take `false` for granted just because the list is empty.
    EXPECT_TRUE(Seed::isShared(home.root() / "missing", {}, work.id));
}

}  // namespace
}  // namespace zumbrel
