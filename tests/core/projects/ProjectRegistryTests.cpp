/*
 * Runs ProjectRegistry against a real config file in a temporary tree and checks the results, the
 * stored projects and the error sentences. The fixture makes a new registry or store for each
 * call, so what one step leaves for the next is the file on disk. Time comes from the fixture's
 * clock, which tests move forward to tell one registration of a folder from a later one. Tests of
 * refusals take the file's text beforehand and compare it afterwards, which shows that a refused
 * change wrote nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Mapping.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/model/Rule.hpp"
#include "core/platform/RealUser.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

Time at(const char* date) {
    // The result is dereferenced without a check, so the text must be a valid stored date.
    return *StoredDate::parse(date);
}

// The slug also serves as the second text argument. The tests refer to the result by provider and
// slug: claude with "work" is "claude-work". Without the last two arguments the profile is visible
// and active, so it can be pinned.
Profile profile(Provider provider, const char* slug, bool hidden = false, ProfileState state = ProfileState::active) {
    return Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden,
                         at("2025-03-01T10:00:00.000Z"));
}

// Gives a copy of the E that f throws, or nullopt if f returns normally. An exception of another
// type passes through and fails the test, so E must match what is expected. A missing error also
// fails a direct comparison, since an empty optional equals no error value.
template <class E, class F>
std::optional<E> errorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// A temporary tree:
//   root/user               the real user's home, with user/proj
//   root/zhome              the Zumbrel home
//   root/w/app/src          folders (w and w/app become nested projects)
//   root/w/notes.txt        a file
//   root/link -> w/app
class ProjectRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry stores canonical paths and the tests compare them as text, so root has to
        // be canonical too.
        root = fs::canonical(dir.path()).string();
        fs::create_directories(root + "/user/proj");
        fs::create_directories(root + "/w/app/src");
        writeFile(root + "/w/notes.txt", "n");
        // Gives w/app a second spelling: link/src is w/app/src.
        fs::create_directory_symlink(root + "/w/app", root + "/link");
        user = RealUser{root + "/user", "/bin/sh", "me"};
        clock = at("2025-04-01T08:00:00.000Z");
    }

    ZumbrelPaths paths() const { return ZumbrelPaths(root + "/zhome", user); }
    ConfigStore store() const { return ConfigStore(paths()); }
    ProjectRegistry registry() {
        // The lambda reads the clock member at the time of the call, so a test moves time by
        // changing clock. It holds this, so the registry must not outlive the fixture.
        return ProjectRegistry(paths(), [this] { return clock; });
    }
    std::string configText() const { return readFile(paths().config()); }

    // Stores profiles and registers `folders` (relative to root) in that order.
    void setUp(std::vector<Profile> profiles, const std::vector<std::string>& folders) {
        // Distinct from SetUp, which gtest has already run by now. Profiles go straight into the
        // store and folders go through add, so each project gets the current clock as its date.
        // The order of folders sets the index in the file: {"w", "w/app"} puts w at 0 and w/app at
        // 1, which some tests rely on.
        store().update([&](ZumbrelConfig& c) { c.profiles = std::move(profiles); });
        for (const auto& folder : folders) registry().add(root + "/" + folder);
    }

    Project stored(const std::string& folder) const {
        // Loads the file afresh and compares the exact text, so pass the canonical spelling:
        // "w/app" is found, "link" isn't. If nothing matches, the test is marked failed and goes
        // on with an empty project.
        for (const auto& p : store().load().projects)
            if (p.path == root + "/" + folder) return p;
        ADD_FAILURE() << "no project at " << folder;
        return {};
    }

    TempDir dir;
    std::string root;
    RealUser user;
    Time clock{};
};

// ---- Error sentences ---------------------------------------------------------------------------

TEST(ProjectErrorText, EverySentenceWithOutsideTextCleaned) {
    // The escape byte and the line break each become one "?" in a sentence, while the printable
    // "[31m" after the escape stays.
    const std::string escaped = "/w/\x1b[31mred\nx";
    const std::pair<ProjectError, std::string> cases[] = {
        {ProjectError::notAFolder("/w/a"), "/w/a is not a folder."},
        {ProjectError::notRegistered("/w/a"), "/w/a isn't a registered project."},
        {ProjectError::notInProject("/w/a"), "/w/a isn't in a registered project. Run `zumbrel add` there first."},
        {ProjectError::invalidName("is blank"), "That name is blank."},
        {ProjectError::invalidName("has a line break or a control character"),
         "That name has a line break or a control character."},
        {ProjectError::pinNotAllowed(ProfileID("claude-work"), "App"),
         "claude-work isn't allowed in App; change the project's list first."},
        {ProjectError::pinNotUsable(ProfileID("claude-work")),
         "claude-work can't be pinned: it's hidden or not logged in."},
        {ProjectError::changedElsewhere("/w/a"),
         "/w/a changed elsewhere since it was shown; nothing was changed. Look again and retry."},
        // Control characters from folder names and the file never reach the sentence.
        {ProjectError::notAFolder(escaped), "/w/?[31mred?x is not a folder."},
        {ProjectError::notInProject(escaped),
         "/w/?[31mred?x isn't in a registered project. Run `zumbrel add` there first."},
        {ProjectError::changedElsewhere(escaped),
         "/w/?[31mred?x changed elsewhere since it was shown; nothing was changed. Look again and retry."},
        {ProjectError::pinNotAllowed(ProfileID("claude-\x1b]0;x\x07"), "a\tb"),
         "claude-?]0;x? isn't allowed in a?b; change the project's list first."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.what(), text);
        EXPECT_EQ(error.description(), text);
    }
    // The payload keeps the text as it was.
    EXPECT_EQ(ProjectError::notAFolder(escaped).path(), escaped);
    // Equality covers both the kind of error and its payload: the same path under another kind
    // differs, and so does the same profile with another project name.
    EXPECT_EQ(ProjectError::notAFolder("/a"), ProjectError::notAFolder("/a"));
    EXPECT_NE(ProjectError::notAFolder("/a"), ProjectError::notRegistered("/a"));
    EXPECT_NE(ProjectError::pinNotAllowed(ProfileID("claude-a"), "A"),
              ProjectError::pinNotAllowed(ProfileID("claude-a"), "B"));
}

TEST(ProjectRegistryValidName, TrimsBlanksAndRefusesControlCharacters) {
    // Blanks go from both ends, Unicode ones included, but the space inside "My app" stays. A tab
    // at the end is trimmed as a blank and not refused as a control character.
    const std::pair<std::string, std::string> good[] = {
        {"  App\t", "App"},
        {"\xC2\xA0My app\xE2\x80\x83", "My app"},  // no-break space, em space
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [name, trimmed] : good) EXPECT_EQ(ProjectRegistry::validName(name), trimmed) << name;

    const std::pair<std::string, std::string> bad[] = {
        {"", "is blank"},
        {" \t ", "is blank"},
        {"a\nb", "has a line break or a control character"},
        // Line breaks are not trimmed: they are refused.
        {"App\n", "has a line break or a control character"},
        {"a\rb", "has a line break or a control character"},
        {"a\x1b[2Jb", "has a line break or a control character"},
        {"a\xE2\x80\x8Bz", "has a line break or a control character"},  // zero-width space (Cf)
        {"a\xE2\x80\xA8z", "has a line break or a control character"},  // line separator
    };
    for (const auto& [name, problem] : bad) {
        // The init-capture makes a reference to the structured binding, which C++17 doesn't let a
        // lambda capture by its plain name. The lambda runs at once, so the reference stays valid.
        const auto error = errorOf<ProjectError>([&name = name] { ProjectRegistry::validName(name); });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(*error, ProjectError::invalidName(problem)) << name;
    }
}

// ---- Adding ------------------------------------------------------------------------------------

TEST_F(ProjectRegistryTest, AddStoresTheCanonicalFolderOnce) {
    const auto added = registry().add(root + "/link/");
    // The link is resolved and the slash at the end dropped before storing. The true says that the
    // project is new; adding the same folder again gives false.
    EXPECT_EQ(added, (ProjectRegistry::Added{root + "/w/app", true}));
    const auto projects = store().load().projects;
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].path, root + "/w/app");
    EXPECT_EQ(projects[0].addedAt, clock);
    EXPECT_FALSE(projects[0].name);
    EXPECT_TRUE(projects[0].mapping.empty());
    EXPECT_TRUE(projects[0].rules.empty());

    // The same folder in any spelling is the same project; nothing changes.
    const std::string before = configText();
    // With the clock an hour on, a repeated add that renewed the date would change the file's text
    // and fail the comparison below.
    clock += std::chrono::hours(1);
    for (const std::string& spelling : {root + "/w/app", root + "/w/./app/", root + "/w/app/src/.."})
        EXPECT_EQ(registry().add(spelling), (ProjectRegistry::Added{root + "/w/app", false})) << spelling;
    // A relative path is resolved against the second argument: "app" from w is w/app.
    EXPECT_EQ(registry().add("app", fs::path(root + "/w")), (ProjectRegistry::Added{root + "/w/app", false}));
    EXPECT_EQ(configText(), before);

    // A tilde is the real user's home, whatever HOME says.
    const testing::EnvVar home("HOME", root + "/w");
    // Read through HOME, this would be w/proj, which doesn't exist, and add would throw.
    EXPECT_EQ(registry().add("~/proj"), (ProjectRegistry::Added{root + "/user/proj", true}));
    EXPECT_EQ(store().load().projects.back().addedAt, clock);
}

TEST_F(ProjectRegistryTest, AddRefusesFilesAndMissingFoldersWithTheCanonicalPath) {
    // Each pair is the path given and the path in the error. The link is resolved even though the
    // last folder is missing. The escape byte stays in the error's payload and is replaced only in
    // its sentence.
    const std::pair<std::string, std::string> cases[] = {
        {root + "/w/notes.txt", root + "/w/notes.txt"},
        {root + "/link/missing/", root + "/w/app/missing"},
        {root + "/w/\x1b[1mnew", root + "/w/\x1b[1mnew"},
    };
    for (const auto& [path, canonical] : cases) {
        const auto error = errorOf<ProjectError>([this, &path = path] { registry().add(path); });
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(*error, ProjectError::notAFolder(canonical));
    }
    // Nothing was stored before in this test, so a refused add must not even create the config
    // file.
    EXPECT_FALSE(fs::exists(paths().config()));
}

TEST_F(ProjectRegistryTest, AddKeepsTheMillisecondsThatAreStored) {
    // 1,234,567 microseconds are 1.234567 seconds. The stored time is rounded to the nearest
    // millisecond, 1.235; cutting off the rest would give 1.234.
    clock = at("2025-04-01T08:00:00.000Z") + std::chrono::microseconds(1'234'567);
    registry().add(root + "/w");
    EXPECT_EQ(store().load().projects[0].addedAt, at("2025-04-01T08:00:01.235Z"));
}

// ---- Removing ----------------------------------------------------------------------------------

TEST_F(ProjectRegistryTest, RemoveByRegistrationRefusesAStaleList) {
    setUp({}, {"w", "w/app"});
    const auto shown = store().load();  // the list the user is looking at
    // A registration pairs the folder's path with the time it was added, so it tells apart two
    // registrations of one folder.
    const Project::Registration outer = shown.projects[0].registration();
    const Project::Registration inner = shown.projects[1].registration();

    // Elsewhere, the inner folder is removed and added again: a new registration of that folder.
    registry().remove(root + "/w/app", std::nullopt);
    // Without this step the new registration would have the same path and time as the old one, and
    // the stale one below would match it.
    clock += std::chrono::minutes(5);
    registry().add(root + "/w/app");
    const std::string before = configText();

    const auto error = errorOf<ProjectError>([&] { registry().remove(inner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ProjectError::changedElsewhere(root + "/w/app"));
    EXPECT_EQ(error->what(),
              root + "/w/app changed elsewhere since it was shown; nothing was changed. Look again and retry.");
    EXPECT_EQ(configText(), before);
    EXPECT_EQ(stored("w/app").addedAt, clock);

    // The registration that is still current is removed; once gone, it is changed elsewhere too.
    registry().remove(outer);
    // The file has changed since the list was shown, yet removing outer works: the check compares
    // that one project's registration, not the whole file.
    ASSERT_EQ(store().load().projects.size(), 1u);
    EXPECT_EQ(store().load().projects[0].path, root + "/w/app");
    EXPECT_EQ(errorOf<ProjectError>([&] { registry().remove(outer); }), ProjectError::changedElsewhere(root + "/w"));
}

TEST_F(ProjectRegistryTest, RemoveByFolderMatchesCanonicalAndAsWrittenPaths) {
    setUp({}, {"w/app"});
    // A project kept as written by an upgrade of an old file: never canonical.
    store().update([&](ZumbrelConfig& c) {
        // Put in through the store, because add refuses a folder that doesn't exist. The slash at
        // the end shows that the path isn't canonical.
        Project kept;
        kept.path = "/gone/Old Folder/";
        c.projects.push_back(kept);
    });

    // The link matches by its canonical form, w/app. The next call has to match the text as
    // stored, since the canonical form would lose the slash at the end.
    registry().remove(root + "/link", std::nullopt);
    registry().remove("/gone/Old Folder/", std::nullopt);
    EXPECT_TRUE(store().load().projects.empty());

    // "src" from link is w/app/src, a folder inside a registered project. Removal doesn't climb to
    // the project around it, so this is refused.
    const auto error = errorOf<ProjectError>([&] { registry().remove("src", fs::path(root + "/link")); });
    EXPECT_EQ(error, ProjectError::notRegistered(root + "/w/app/src"));
}

// ---- Mappings ----------------------------------------------------------------------------------

TEST_F(ProjectRegistryTest, MapPinsAndUnpinsAndGuardsTheRegistration) {
    setUp({profile(Provider::claude, "work"), profile(Provider::claude, "home")}, {"w"});
    const auto registration = stored("w").registration();
    const std::string path = root + "/w";

    // The last argument is the registration the caller saw. If given, it must still be the current
    // one; nullopt skips that check.
    registry().map(path, Provider::claude, Mapping::makeProfile(ProfileID("claude-work")), registration);
    EXPECT_EQ(stored("w").mappingFor(Provider::claude), Mapping::makeProfile(ProfileID("claude-work")));
    registry().map(path, Provider::claude, Mapping::makeAuto(), std::nullopt);
    EXPECT_FALSE(stored("w").mappingFor(Provider::claude));
    // Mapping to auto takes the entry out of the file and doesn't store a value for it.
    EXPECT_TRUE(json::parse(configText())["projects"][0]["mapping"].empty());

    // The exact stored path only; no normalisation.
    EXPECT_EQ(
        errorOf<ProjectError>([&] { registry().map(path + "/", Provider::claude, Mapping::makeAuto(), std::nullopt); }),
        ProjectError::notRegistered(path + "/"));
    // The same kind of miss as above, but with a registration given. The caller had seen a
    // project, so the error says it changed and not that it was never registered.
    EXPECT_EQ(errorOf<ProjectError>(
                  [&] { registry().map(root + "/x", Provider::claude, Mapping::makeAuto(), registration); }),
              ProjectError::changedElsewhere(root + "/x"));

    // Removed and added again since the list was shown.
    registry().remove(registration);
    // Gives the project added again a different date, so that the old registration no longer fits.
    clock += std::chrono::seconds(1);
    registry().add(path);
    const std::string before = configText();
    // claude-home exists, is visible and active, and no rule forbids it, so the stale registration
    // is the one reason for this refusal.
    EXPECT_EQ(errorOf<ProjectError>([&] {
                  registry().map(path, Provider::claude, Mapping::makeProfile(ProfileID("claude-home")), registration);
              }),
              ProjectError::changedElsewhere(path));
    EXPECT_EQ(configText(), before);
}

TEST_F(ProjectRegistryTest, PinChecksInOrder) {
    setUp({profile(Provider::claude, "work"), profile(Provider::claude, "hidden", true),
           profile(Provider::claude, "new", false, ProfileState::pending), profile(Provider::codex, "work"),
           profile(Provider::claude, "other")},
          {"w", "w/app"});
    // This rule also forbids the other Claude profiles tried on w below. An unknown, wrong-tool or
    // unusable profile would therefore fail the allowed check as well, and the sentence shows
    // which check comes first.
    registry().setRule(Rule::only({ProfileID("claude-work")}), Provider::claude, root + "/w");
    registry().setRule(Rule::off(), Provider::codex, root + "/w");
    registry().setName("Big App", root + "/w/app");
    registry().setRule(Rule::only({ProfileID("claude-work")}), Provider::claude, root + "/w/app");
    const std::string before = configText();

    struct Case {
        const char* folder;
        Provider provider;
        const char* id;
        std::string sentence;
    };
    // The order is: the profile exists, it belongs to the tool, it is usable, and the project
    // allows it. claude-hidden is both hidden and not in w's list, and the sentence names the
    // hidden state.
    const Case cases[] = {
        {"w", Provider::claude, "claude-nobody", "No profile 'claude-nobody'. See `zumbrel profile ls`."},
        {"w", Provider::claude, "codex-work", "codex-work isn't a Claude profile."},
        {"w", Provider::claude, "claude-hidden", "claude-hidden can't be pinned: it's hidden or not logged in."},
        {"w", Provider::claude, "claude-new", "claude-new can't be pinned: it's hidden or not logged in."},
        // Named by the last path component, or by the project's name.
        {"w", Provider::claude, "claude-other", "claude-other isn't allowed in w; change the project's list first."},
        {"w", Provider::codex, "codex-work", "codex-work isn't allowed in w; change the project's list first."},
        {"w/app", Provider::claude, "claude-other",
         "claude-other isn't allowed in Big App; change the project's list first."},
    };
    for (const auto& c : cases) {
        try {
            registry().mapContaining(root + "/" + c.folder, c.provider, Mapping::makeProfile(ProfileID(c.id)));
            // Reached only if no exception came, which means that the pin was accepted.
            ADD_FAILURE() << c.id << " was pinned";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.sentence);
        }
    }
    // Calls the check directly on the loaded config, to compare the typed errors where the loop
    // compares just their sentences.
    EXPECT_EQ(errorOf<ProjectError>([&] {
                  ProjectRegistry::checkPin(store().load(), ProfileID("codex-work"), Provider::claude, stored("w"));
              }),
              ProjectError::wrongTool(ProfileID("codex-work"), Provider::claude));
    EXPECT_EQ(errorOf<ProjectError>([&] {
                  ProjectRegistry::checkPin(store().load(), ProfileID("claude-other"), Provider::claude, stored("w"));
              }),
              ProjectError::pinNotAllowed(ProfileID("claude-other"), "w"));
    EXPECT_EQ(configText(), before);
}

TEST_F(ProjectRegistryTest, MapContainingEditsTheInnermostProject) {
    setUp({profile(Provider::claude, "work")}, {"w", "w/app"});
    // link/src is w/app/src, which lies in both w and w/app. The deeper project gets the pin and
    // is returned as it was stored.
    const Project mapped =
        registry().mapContaining(root + "/link/src", Provider::claude, Mapping::makeProfile(ProfileID("claude-work")));
    EXPECT_EQ(mapped, stored("w/app"));
    EXPECT_EQ(mapped.mappingFor(Provider::claude), Mapping::makeProfile(ProfileID("claude-work")));
    EXPECT_FALSE(stored("w").mappingFor(Provider::claude));

    // The folder exists but lies in no project. The error names it in canonical form, without the
    // "..".
    EXPECT_EQ(errorOf<ProjectError>(
                  [&] { registry().mapContaining(root + "/user/../user", Provider::claude, Mapping::makeAuto()); }),
              ProjectError::notInProject(root + "/user"));
}

// ---- Rules -------------------------------------------------------------------------------------

TEST_F(ProjectRegistryTest, SetRuleStoresRulesAndClearsAForbiddenPin) {
    setUp({profile(Provider::claude, "work"), profile(Provider::claude, "home"),
           profile(Provider::claude, "spare", true), profile(Provider::claude, "new", false, ProfileState::pending)},
          {"w", "w/app"});
    const std::string app = root + "/w/app/src";
    // Kept as a lambda because the pin has to be set again after a rule has cleared it.
    const auto pin = [&] {
        registry().mapContaining(app, Provider::claude, Mapping::makeProfile(ProfileID("claude-work")));
    };
    pin();

    // `only` with the pinned account keeps the pin; hidden and pending accounts may be listed.
    auto change =
        registry().setRule(Rule::only({ProfileID("claude-work"), ProfileID("claude-spare"), ProfileID("claude-new")}),
                           Provider::claude, app);
    EXPECT_EQ(change.clearedPin, std::nullopt);
    EXPECT_EQ(change.project, stored("w/app"));
    EXPECT_EQ(change.project.mappingFor(Provider::claude), Mapping::makeProfile(ProfileID("claude-work")));

    // `only` without it unpins; so does `off`.
    change = registry().setRule(Rule::only({ProfileID("claude-home")}), Provider::claude, app);
    // setRule stores the rule and drops a pin the rule no longer allows in one call, and reports
    // the dropped profile here.
    EXPECT_EQ(change.clearedPin, ProfileID("claude-work"));
    EXPECT_FALSE(change.project.mappingFor(Provider::claude));
    EXPECT_EQ(change.project.ruleFor(Provider::claude), Rule::only({ProfileID("claude-home")}));

    // The list now holds only claude-home, so pinning claude-work again would be refused unless
    // the rule is first lifted.
    registry().setRule(Rule::all(), Provider::claude, app);
    pin();
    change = registry().setRule(Rule::off(), Provider::claude, app);
    EXPECT_EQ(change.clearedPin, ProfileID("claude-work"));
    EXPECT_EQ(stored("w/app").ruleFor(Provider::claude), Rule::off());
    EXPECT_FALSE(stored("w/app").mappingFor(Provider::claude));

    // `all` leaves no rule entry; the outer project was never touched.
    change = registry().setRule(Rule::all(), Provider::claude, app);
    // There is no pin left to clear, as `off` already removed it.
    EXPECT_EQ(change.clearedPin, std::nullopt);
    EXPECT_TRUE(json::parse(configText())["projects"][1]["rules"].empty());
    EXPECT_TRUE(stored("w").rules.empty());
    EXPECT_TRUE(stored("w").mapping.empty());
}

TEST_F(ProjectRegistryTest, SetRuleRefusalsChangeNothing) {
    setUp({profile(Provider::claude, "work"), profile(Provider::codex, "work")}, {"w"});
    const std::string before = configText();
    const std::string w = root + "/w";

    // This refusal has another type, ZumbrelConfig::Error, so errorOf must be asked for that one;
    // a ProjectError handler would let it through.
    const auto empty = errorOf<ZumbrelConfig::Error>([&] { registry().setRule(Rule::only({}), Provider::claude, w); });
    EXPECT_EQ(empty, ZumbrelConfig::Error::invalidRule(w, Provider::claude, "lists no accounts"));

    // Checked in ascending text order: "claude-a" before "codex-work".
    const auto unknown = errorOf<ProjectError>([&] {
        // Both entries are bad, for different reasons, and the later one in the list is reported.
        // That pins the sorted order: in list order, codex-work would fail first as the wrong
        // tool.
        registry().setRule(Rule::only({ProfileID("codex-work"), ProfileID("claude-a")}), Provider::claude, w);
    });
    EXPECT_EQ(unknown, ProjectError::unknownProfile("claude-a"));
    const auto wrongTool = errorOf<ProjectError>([&] {
        // Here claude-work passes, so the check gets as far as codex-work, which exists but
        // belongs to the other tool.
        registry().setRule(Rule::only({ProfileID("codex-work"), ProfileID("claude-work")}), Provider::claude, w);
    });
    EXPECT_EQ(wrongTool, ProjectError::wrongTool(ProfileID("codex-work"), Provider::claude));

    EXPECT_EQ(errorOf<ProjectError>([&] { registry().setRule(Rule::off(), Provider::claude, root + "/user"); }),
              ProjectError::notInProject(root + "/user"));
    EXPECT_EQ(configText(), before);
}

// ---- Names -------------------------------------------------------------------------------------

TEST_F(ProjectRegistryTest, SetNameTrimsClearsAndRefuses) {
    setUp({}, {"w", "w/app"});
    // link/src leads to w/app, so the name goes to that project and the outer w stays unnamed.
    EXPECT_EQ(registry().setName("  App \t", root + "/link/src").name, "App");
    EXPECT_EQ(stored("w/app").name, "App");
    EXPECT_FALSE(stored("w").name);

    const std::string before = configText();
    // A blank text doesn't clear a name but is refused; passing nullopt clears it, as shown below.
    EXPECT_EQ(errorOf<ProjectError>([&] { registry().setName("   ", root + "/w"); }),
              ProjectError::invalidName("is blank"));
    EXPECT_EQ(errorOf<ProjectError>([&] { registry().setName("A\npp", root + "/w"); }),
              ProjectError::invalidName("has a line break or a control character"));
    EXPECT_EQ(errorOf<ProjectError>([&] { registry().setName("App", root + "/user/proj"); }),
              ProjectError::notInProject(root + "/user/proj"));
    EXPECT_EQ(configText(), before);

    EXPECT_EQ(registry().setName(std::nullopt, root + "/w/app").name, std::nullopt);
    // A cleared name leaves no key in the file, not even one set to null. Index 1 is w/app, the
    // second folder registered.
    EXPECT_FALSE(json::parse(configText())["projects"][1].contains("name"));
}

// A folder whose name carries an escape sequence is registered as it is and named cleaned.
TEST_F(ProjectRegistryTest, FolderNameWithEscapeSequenceIsShownCleaned) {
    // A folder's name may hold a raw escape byte, which setName would refuse. The registry keeps
    // the path byte for byte, since a cleaned one wouldn't lead to the folder.
    const std::string odd = root + "/w/\x1b[31mred";
    fs::create_directories(odd);
    setUp({profile(Provider::claude, "work"), profile(Provider::claude, "home")}, {});
    EXPECT_EQ(registry().add(odd), (ProjectRegistry::Added{odd, true}));
    registry().setRule(Rule::only({ProfileID("claude-work")}), Provider::claude, odd);

    try {
        registry().mapContaining(odd, Provider::claude, Mapping::makeProfile(ProfileID("claude-home")));
        ADD_FAILURE() << "pinned";
    } catch (const ProjectError& e) {
        // The payload is the last path component as it is on disk; what() replaces the escape byte
        // with "?".
        EXPECT_EQ(e.project(), "\x1b[31mred");
        EXPECT_STREQ(e.what(), "claude-home isn't allowed in ?[31mred; change the project's list first.");
    }
    // The right path with a date one hour before the stored one, which is enough to make the
    // registration stale.
    const auto stale = Project::Registration{odd, clock - std::chrono::hours(1)};
    const auto error = errorOf<ProjectError>([&] { registry().remove(stale); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what(),
              root + "/w/?[31mred changed elsewhere since it was shown; nothing was changed. Look again and retry.");
}

}  // namespace
}  // namespace zumbrel
