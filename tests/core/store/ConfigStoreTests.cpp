/*
 * Exercises ConfigStore on real files in a temporary folder: reading, validating, upgrading from
 * schema 1 and changing config.json, with config.json.bak and config.v1.json beside it. The
 * fixture builds a new store for each call, so state passes from one step to the next through the
 * files. Raw text goes in through writeConfig, which bypasses the store and makes no backup, while
 * storeConfig goes through update and its validation. configErrorOf and storeErrorOf turn a thrown
 * error into a value, keeping broken configuration rules apart from document failures. Several
 * tests read the presence of config.json.bak as the sign that a second write happened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StoreError.hpp"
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

ProfileID id(const char* raw) {
    return ProfileID(raw);
}

// The parse result is dereferenced unchecked, so the text must be a well-formed date.
Time at(const char* date) {
    return *StoredDate::parse(date);
}

// The id is built from the provider and the slug, so Provider::claude with "work" gives
// "claude-work". The creation time is fixed, which lets two calls with the same arguments compare
// equal.
Profile profile(Provider provider, const char* slug, bool hidden = false,
                ProfileState state = ProfileState::active) {
    return Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden,
                         at("2025-03-01T10:00:00.000Z"));
}

Project project(std::string path) {
    Project p;
    p.path = std::move(path);
    return p;
}

// The file form of a configuration, also of one that breaks a rule, with any schema version.
std::string fileText(const ZumbrelConfig& config, int schemaVersion = 2) {
    // The version is replaced after encoding, so schema 1 text made here differs from schema 2
    // text only in that number. Nothing on this path validates, which is how broken configurations
    // get into a file.
    Json j = json::encode(config);
    j["schemaVersion"] = schemaVersion;
    return json::dump(j);
}

// Runs the test inside `folder` and goes back to where it was afterwards.
class InFolder {
public:
    // The old folder is saved in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so the destructor must restore it even when an assertion
    // leaves the test early.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// Gives the configuration error that `f` throws, or none when it returns normally. Exceptions of
// unrelated types pass through and fail the test.
template <class F>
std::optional<ZumbrelConfig::Error> configErrorOf(F&& f) {
    try {
        f();
    } catch (const ZumbrelConfig::Error& e) {
        return e;
    }
    return std::nullopt;
}

// The same for document failures such as a corrupt, missing or unreadable file.
template <class F>
std::optional<StoreError> storeErrorOf(F&& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e;
    }
    return std::nullopt;
}

class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical, because upgraded project paths are compared with strings built on root; a
        // temporary folder reached through a link would make them differ.
        root = fs::canonical(dir.path()).string();
        // Only the user's folder is created. The Zumbrel home stays absent, so tests can check
        // that reading doesn't create it.
        fs::create_directories(root + "/user");
        user = RealUser{root + "/user", "/bin/sh", "me"};
    }

    ConfigStore store() const { return ConfigStore(ZumbrelPaths(home(), user)); }
    fs::path home() const { return root + "/zhome"; }
    fs::path config() const { return home() / "config.json"; }
    fs::path configBackup() const { return home() / "config.json.bak"; }
    fs::path versionOne() const { return home() / "config.v1.json"; }

    // Bypasses the store, so the text may be malformed or break a rule, and no backup is made
    // however often it is called.
    void writeConfig(const std::string& text) const {
        fs::create_directories(home());
        writeFile(config(), text);
    }

    // Writes the configuration through the store, as its first write: no ".bak" exists afterwards
    // until the file is written again.
    void storeConfig(const ZumbrelConfig& value) const {
        // The whole value is assigned inside update, so it is validated like any other change and
        // must keep the rules.
        store().update([&](ZumbrelConfig& c) { c = value; });
        ASSERT_FALSE(fs::exists(configBackup()));
    }

    TempDir dir;
    std::string root;
    RealUser user;
};

// ---- Reading -----------------------------------------------------------------------------------

TEST_F(ConfigStoreTest, MissingFileGivesTheEmptyConfigurationAndCreatesNothing) {
    const ZumbrelConfig loaded = store().load();
    EXPECT_EQ(loaded, ZumbrelConfig());
    EXPECT_EQ(loaded.schemaVersion, 2);
    EXPECT_TRUE(loaded.profiles.empty());
    EXPECT_TRUE(loaded.projects.empty());
    EXPECT_EQ(loaded.settings, Settings());
    // Not even the home folder may appear from a load.
    EXPECT_FALSE(fs::exists(home()));
}

TEST_F(ConfigStoreTest, UnsupportedVersionsAndMalformedFiles) {
    const std::string rest = R"("profiles":[],"projects":[],"settings":{})";
    struct Case {
        std::string text;
        // The configuration's own sentence, or none for a file the document layer calls corrupt.
        std::optional<std::string> sentence;
    };
    // A whole number other than a supported version gets the configuration's own sentence. A
    // version that is absent, a string or a fraction makes the document corrupt instead, as do a
    // missing section, a section of the wrong type and text that isn't JSON.
    const Case cases[] = {
        {"{\"schemaVersion\":3," + rest + "}", "config.json has schema version 3; this Zumbrel supports 2."},
        {"{\"schemaVersion\":0," + rest + "}", "config.json has schema version 0; this Zumbrel supports 2."},
        // The version is checked before anything else is read.
        {R"({"schemaVersion":-7})", "config.json has schema version -7; this Zumbrel supports 2."},
        {"{" + rest + "}", std::nullopt},
        {R"({"schemaVersion":2,"profiles":[],"projects":[]})", std::nullopt},
        {"{\"schemaVersion\":\"2\"," + rest + "}", std::nullopt},
        {"{\"schemaVersion\":2.5," + rest + "}", std::nullopt},
        {R"({"schemaVersion":2,"profiles":{},"projects":[],"settings":{}})", std::nullopt},
        {R"([2])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        writeConfig(c.text);
        // An update that changes nothing has to read the file first, so it must fail exactly as a
        // load does and never replace a file it couldn't understand.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { store().load(); },
                 [&] { store().update([](ZumbrelConfig&) {}); },
             }) {
            if (c.sentence) {
                const auto error = configErrorOf(attempt);
                ASSERT_TRUE(error) << c.text;
                EXPECT_EQ(error->what(), *c.sentence);
                EXPECT_EQ(error->kind(), ZumbrelConfig::Error::Kind::unsupportedSchemaVersion);
            } else {
                const auto error = storeErrorOf(attempt);
                ASSERT_TRUE(error) << c.text;
                EXPECT_EQ(error->kind(), StoreError::Kind::corrupt) << c.text;
            }
        }
        EXPECT_EQ(readFile(config()), c.text);
    }
    // The home is shared by all the cases, so one check at the end covers every attempted update.
    EXPECT_FALSE(fs::exists(configBackup()));
}

// ---- A configuration gone beside its backup ------------------------------------------------------

// The names in the home folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// config.json gone while config.json.bak still holds the accounts: the home lost its
// configuration, it isn't a new one. Reading it and every way of writing it fail with the sentence
// that restores the backup, and nothing is written, the backup least of all. Copying the backup
// back brings everything back; removing the backup makes the home a new one.
TEST_F(ConfigStoreTest, AConfigurationGoneBesideItsBackupIsRefusedUntilRestoredOrTheBackupRemoved) {
    Profile work = profile(Provider::claude, "work");
    work.account = Account("ada@example.com", std::nullopt);
    const ZumbrelConfig accounts({work, profile(Provider::codex, "home")}, {project("/p")}, Settings());
    storeConfig(accounts);
    store().update([](ZumbrelConfig&) {});  // the backup now holds the accounts as well
    const std::string backup = readFile(configBackup());
    fs::remove(config());
    // Taken after config.json is removed, so it includes whatever else the earlier writes left in
    // the home. A file that an attempt adds or removes then shows as a difference.
    const auto names = namesIn(home());

    const StoreError lost = StoreError::missing(config().string());
    EXPECT_EQ(std::string(lost.what()), config().string() + " is missing. Restore the previous version with: cp " +
                                            configBackup().string() + " " + config().string());
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"load", [&] { store().load(); }},
        {"update", [&] { store().update([](ZumbrelConfig& c) { c.projects.clear(); }); }},
        {"recordOrganization",
         [&] { store().recordOrganization(work, Account("ada@example.com", std::string("Analytical"))); }},
        {"replace", [&] { store().document.replace(ZumbrelConfig()); }},
        {"claimIfAbsent",
         [&] {
             // claimIfAbsent reports a failure in its result instead of throwing. The stored
             // exception is thrown again here so that the loop below can compare it like the
             // others.
             const auto claim = store().document.claimIfAbsent([] { return ZumbrelConfig(); });
             // A failed assertion only leaves this lambda. storeErrorOf then returns none, and the
             // assertion on the error in the loop stops the test.
             ASSERT_NE(claim.failure(), nullptr);
             EXPECT_EQ(claim.failure()->stage, JSONDocument<ZumbrelConfig>::Claim::Stage::save);
             std::rethrow_exception(claim.failure()->error);
         }},
    };
    for (const auto& [what, attempt] : attempts) {
        SCOPED_TRACE(what);
        const auto error = storeErrorOf(attempt);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, lost) << error->what();
        // Checked after every attempt: the backup is the only copy of the accounts left, so a
        // single write over it would lose them.
        EXPECT_EQ(readFile(configBackup()), backup);
        EXPECT_EQ(namesIn(home()), names) << "something was written beside the backup";
    }

    // The same copy as the cp command in the error's sentence.
    fs::copy_file(configBackup(), config());
    EXPECT_EQ(store().load(), accounts);
    store().update([](ZumbrelConfig& c) { c.projects.clear(); });
    // The update cleared only the projects, so the restored accounts must still be there after a
    // further write.
    EXPECT_EQ(store().load().profiles, accounts.profiles);

    // With both files gone nothing marks the home as having lost anything, so it loads empty and
    // its next write is a first write that makes no backup.
    fs::remove(config());
    fs::remove(configBackup());
    EXPECT_EQ(store().load(), ZumbrelConfig());
    store().update([](ZumbrelConfig& c) { c.projects.push_back(project("/q")); });
    EXPECT_EQ(store().load().projects.size(), 1u);
    EXPECT_FALSE(fs::exists(configBackup()));
}

// Only a file at the backup's path (also through a link) makes the missing configuration a lost
// one; a folder or a dangling link there is no backup, and the home is a new one.
TEST_F(ConfigStoreTest, OnlyAFileAtTheBackupsPathMakesAMissingConfigurationLost) {
    fs::create_directories(home());
    writeFile(root + "/elsewhere.json", fileText(ZumbrelConfig({profile(Provider::claude, "work")}, {}, Settings())));
    struct Case {
        const char* name;
        std::function<void()> make;
        bool lost;
    };
    const Case cases[] = {
        {"a file", [&] { fs::copy_file(root + "/elsewhere.json", configBackup()); }, true},
        {"a link to a file", [&] { fs::create_symlink(root + "/elsewhere.json", configBackup()); }, true},
        {"a folder", [&] { fs::create_directory(configBackup()); }, false},
        {"a dangling link", [&] { fs::create_symlink(root + "/nowhere.json", configBackup()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes a link itself and not the file it points to, so elsewhere.json survives for
        // the next case.
        fs::remove_all(configBackup());
        c.make();
        // The inner expectation runs only when load returns, so it checks that the cases that
        // aren't lost give the empty configuration.
        const auto error = storeErrorOf([&] { EXPECT_EQ(store().load(), ZumbrelConfig()); });
        EXPECT_EQ(error.has_value(), c.lost);
        if (error) {
            EXPECT_EQ(error->kind(), StoreError::Kind::missing);
        }
    }
}

TEST_F(ConfigStoreTest, ValidationSentencesOnLoadAndOnUpdate) {
    const Profile claudeWork = profile(Provider::claude, "work");
    const Profile codexA = profile(Provider::codex, "a");
    // Both accounts are present and the project is unique, so the rule passed in is the only thing
    // that can break validation.
    auto withRule = [&](Provider tool, Rule rule) {
        Project p = project("/p");
        p.rules[tool] = std::move(rule);
        return ZumbrelConfig({claudeWork, codexA}, {p}, Settings());
    };
    struct Case {
        ZumbrelConfig config;
        std::string sentence;
    };
    // Only the first breach is reported. In the case listing codex-zed, codex-a and claude-work,
    // the id codex-zed is unknown too, but claude-work sorts first and so is the one named. The
    // check after the loop picks a case by its position, so new cases belong at the end.
    const Case cases[] = {
        {ZumbrelConfig({claudeWork, codexA, claudeWork}, {}, Settings()), "Duplicate profile id 'claude-work'."},
        {ZumbrelConfig({claudeWork}, {project("/p"), project("/q"), project("/p")}, Settings()),
         "Duplicate project '/p'."},
        // Profiles are checked before projects.
        {ZumbrelConfig({codexA, codexA}, {project("/p"), project("/p")}, Settings()),
         "Duplicate profile id 'codex-a'."},
        {withRule(Provider::codex, Rule::only({id("claude-work")})),
         "Project '/p': the Codex rule lists 'claude-work', which isn't a Codex account."},
        {withRule(Provider::claude, Rule::only({})), "Project '/p': the Claude rule lists no accounts."},
        {withRule(Provider::codex, Rule::only({id("codex-gone")})),
         "Project '/p': the Codex rule lists unknown account 'codex-gone'."},
        // The ids are checked in the order of their text.
        {withRule(Provider::codex, Rule::only({id("codex-zed"), id("codex-a"), id("claude-work")})),
         "Project '/p': the Codex rule lists 'claude-work', which isn't a Codex account."},
        {withRule(Provider::antigravity, Rule::only({id("codex-a")})),
         "Project '/p': the Antigravity rule lists 'codex-a', which isn't a Antigravity account."},
    };
    for (const auto& c : cases) {
        // Written as raw text, since update would refuse to store such a configuration.
        writeConfig(fileText(c.config));
        const auto onLoad = configErrorOf([&] { store().load(); });
        ASSERT_TRUE(onLoad) << c.sentence;
        EXPECT_EQ(onLoad->what(), c.sentence);
        EXPECT_EQ(configErrorOf([&] { c.config.validate(); }), onLoad);

        // The unchanged configuration already breaks the rule, so even an empty change is refused
        // and the file keeps its bytes.
        const auto onUpdate = configErrorOf([&] { store().update([](ZumbrelConfig&) {}); });
        EXPECT_EQ(onUpdate, onLoad);
        EXPECT_EQ(readFile(config()), fileText(c.config));
    }

    // Position 3 is the Codex rule that lists claude-work. The error also carries the parts of its
    // sentence: problem() leaves out the project, the tool and the closing full stop.
    const auto invalid = configErrorOf([&] { cases[3].config.validate(); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind(), ZumbrelConfig::Error::Kind::invalidRule);
    EXPECT_EQ(invalid->path(), "/p");
    EXPECT_EQ(invalid->tool(), Provider::codex);
    EXPECT_EQ(invalid->problem(), "lists 'claude-work', which isn't a Codex account");
}

TEST_F(ConfigStoreTest, OnlyOnlyRulesAndUniquenessAreValidated) {
    // Mappings, fallbacks and the pin may name profiles that don't exist; `all` and `off` rules are
    // not checked; a rule naming a profile of its own tool is fine.
    Project p = project("/p");
    // Neither claude-gone nor the other two names ending in "-gone" below belongs to a profile in
    // this configuration.
    p.mapping[Provider::claude] = Mapping::makeProfile(id("claude-gone"));
    p.rules[Provider::claude] = Rule::off(Rule::OffReason::noAccountsLeft);
    p.rules[Provider::codex] = Rule::only({id("codex-a")});
    p.rules[Provider::antigravity] = Rule::all();
    Settings settings;
    settings.pinnedProfile = id("agy-gone");
    settings.fallback[Provider::codex] = Mapping::makeProfile(id("codex-gone"));
    // Project paths are compared as text, so "/p" and "/p/" count as two different projects.
    const ZumbrelConfig value({profile(Provider::codex, "a")}, {p, project("/p/")}, settings);
    writeConfig(fileText(value));
    EXPECT_EQ(store().load(), value);
}

// ---- Schema 1 ----------------------------------------------------------------------------------

TEST_F(ConfigStoreTest, SchemaOneProjectsThatExistAreMadeCanonical) {
    fs::create_directories(root + "/Code/app");
    fs::create_directories(root + "/Code/other");
    fs::create_directory_symlink(root + "/Code/app", root + "/link");
    // A folder literally named "~" in the current folder, and the user's folder it stands for.
    fs::create_directories(root + "/~/code");
    fs::create_directories(root + "/user/code");
    // Relative project paths resolve against the current folder, so it has to be root for
    // "Code/other/" and "~/code" to exist as written.
    const InFolder here(root);

    // This project has a name, a date, a mapping and a rule, so the comparison below would notice
    // a field that the upgrade dropped.
    Project viaLink = project(root + "/link/");
    viaLink.name = "App";
    viaLink.addedAt = at("2025-01-02T03:04:05.678Z");
    viaLink.mapping[Provider::claude] = Mapping::makeAuto();
    viaLink.rules[Provider::codex] = Rule::off();
    const std::vector<Project> written = {
        viaLink,
        project(root + "/gone/Thing/"),  // no longer exists: kept as written
        project("Code/other/"),          // relative, taken from the current folder
        project("~/code"),               // exists as written: the tilde stands for the home
        project("~/nothing"),            // doesn't exist as written: kept
    };
    const std::string text = fileText(ZumbrelConfig({}, written, Settings()), 1);
    writeConfig(text);

    const ZumbrelConfig loaded = store().load();
    EXPECT_EQ(loaded.schemaVersion, 2);
    ASSERT_EQ(loaded.projects.size(), written.size());
    // In the order of `written`. The first path loses both its link and its trailing slash, while
    // the second keeps its slash because a missing folder isn't touched. The fourth exists as
    // root/~/code, yet becomes the folder in the user's home.
    const std::vector<std::string> expected = {
        root + "/Code/app", root + "/gone/Thing/", root + "/Code/other", root + "/user/code", "~/nothing",
    };
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(loaded.projects[i].path, expected[i]) << written[i].path;
        // A copy that differs only in its path, so comparing whole projects covers the remaining
        // fields.
        Project same = written[i];
        same.path = expected[i];
        EXPECT_EQ(loaded.projects[i], same) << "every other field is kept";
    }

    // Read without knowing the user, a tilde can't be expanded and the folder keeps its path.
    const auto anonymous = json::decode<ZumbrelConfig>(json::parse(text));
    EXPECT_EQ(anonymous.projects[3].path, "~/code");
    // Resolving a link needs no user, so this project is still made canonical.
    EXPECT_EQ(anonymous.projects[0].path, root + "/Code/app");

    // Loading writes nothing.
    EXPECT_EQ(readFile(config()), text);
    // The copy of the schema 1 file belongs to the first write, not to a load.
    EXPECT_FALSE(fs::exists(versionOne()));
}

TEST_F(ConfigStoreTest, SchemaOneProjectsOnOneFolderAreRefusedNamingBoth) {
    fs::create_directories(root + "/Code/app");
    fs::create_directory_symlink(root + "/Code/app", root + "/link");
    const std::string app = root + "/Code/app";
    // The first two pairs are spelled differently but name one existing folder, by a trailing
    // slash and by a link. The third repeats one missing path, which can only match as text.
    const std::pair<std::string, std::string> pairs[] = {
        {app + "/", app},
        {app, root + "/link"},
        // Missing folders are compared as written.
        {root + "/gone", root + "/gone"},
    };
    for (const auto& [first, second] : pairs) {
        // An unrelated project comes first, so the error has to name the two that collide and not
        // simply the first two in the list.
        const ZumbrelConfig value({}, {project("/elsewhere"), project(first), project(second)}, Settings());
        writeConfig(fileText(value, 1));
        const auto error = configErrorOf([&] { store().load(); });
        ASSERT_TRUE(error) << first << " " << second;
        // The error holds the paths as they stand in the file, not their canonical form, so the
        // user can find them there: the second pair is reported with root/link.
        EXPECT_EQ(*error, ZumbrelConfig::Error::projectsAreTheSameFolder(first, second));
        EXPECT_EQ(std::string(error->what()),
                  "Projects '" + first + "' and '" + second +
                      "' are the same folder. Remove one with `zumbrel rm`, using an older Zumbrel, or edit "
                      "config.json, then try again.");
        // The upgrade runs before the change is applied, so an update is refused too, and neither
        // a rewritten file nor a version 1 copy is left behind.
        EXPECT_EQ(configErrorOf([&] { store().update([](ZumbrelConfig&) {}); }), error);
        EXPECT_EQ(readFile(config()), fileText(value, 1));
        EXPECT_FALSE(fs::exists(versionOne()));
    }

    // In schema 2 no upgrade runs: the texts differ and both projects are kept as written.
    const ZumbrelConfig value({}, {project(app + "/"), project(app)}, Settings());
    writeConfig(fileText(value, 2));
    EXPECT_EQ(store().load(), value);
}

TEST_F(ConfigStoreTest, FirstWriteOfASchemaOneFileKeepsItsBytesOnce) {
    fs::create_directories(root + "/Code/app");
    // The uneven spacing and the line break matter: a copy made by parsing and encoding again
    // would not equal this text.
    const std::string original = "{ \"schemaVersion\": 1, \"profiles\": [],\n  \"projects\": [{\"path\": \"" + root +
                                 "/Code/app/\"}], \"settings\": {} }";
    writeConfig(original);

    // The body sees the upgraded value, already at version 2, and its return value comes back
    // through update.
    const int answer = store().update([](ZumbrelConfig& c) {
        EXPECT_EQ(c.schemaVersion, 2);
        return static_cast<int>(c.projects.size());
    });
    EXPECT_EQ(answer, 1);
    const Json stored = json::parse(readFile(config()));
    EXPECT_EQ(stored["schemaVersion"], 2);
    EXPECT_EQ(stored["projects"][0]["path"], root + "/Code/app");
    // The old text is kept under its own name, because config.json.bak is replaced by later
    // writes.
    EXPECT_EQ(readFile(versionOne()), original);

    // The file is at version 2 by now, so this write must leave config.v1.json as it is.
    store().update([](ZumbrelConfig& c) { c.profiles.push_back(profile(Provider::claude, "work")); });
    EXPECT_EQ(readFile(versionOne()), original);
    EXPECT_FALSE(fs::exists(versionOne().string() + ".bak")) << "the backup was written again";
    EXPECT_EQ(store().load().profiles.size(), 1u);
}

TEST_F(ConfigStoreTest, BackUpVersionOneCopiesOnlyASchemaOneObject) {
    const fs::path file = root + "/config.json";
    const fs::path backup = root + "/config.v1.json";
    // There are three outcomes: copied, skipped without an error, and failed. backedUp and fails
    // are never both true.
    struct Case {
        std::optional<std::string> contents;  // none: no file
        bool backedUp;
        bool fails;
    };
    // 1.0 counts as version 1, being equal as a number, while "1" and null don't and are skipped.
    // A missing file is skipped too. Text that can't be parsed, or whose top level isn't an
    // object, is a failure, even for an array that holds a version 1 object.
    const Case cases[] = {
        {std::nullopt, false, false},
        {R"({"schemaVersion":1,"anything":["kept",  "as is"]})", true, false},
        {R"({"schemaVersion":1.0})", true, false},
        {R"({"schemaVersion":2})", false, false},
        {R"({"schemaVersion":"1"})", false, false},
        {R"({"schemaVersion":null})", false, false},
        {R"({})", false, false},
        {R"([{"schemaVersion":1}])", false, true},
        {R"(1)", false, true},
        {"{\"schemaVersion\":1", false, true},
        {"", false, true},
    };
    for (const auto& c : cases) {
        // Both files go before each case, so a backup found afterwards comes from this one;
        // removing a file that isn't there is no error.
        fs::remove(file);
        fs::remove(backup);
        if (c.contents) writeFile(file, *c.contents);
        const auto error = storeErrorOf([&] { ConfigStore::backUpVersionOne(file, backup); });
        const std::string label = c.contents.value_or("(no file)");
        EXPECT_EQ(error.has_value(), c.fails) << label;
        if (error) {
            // Of kind io, not corrupt as when a load meets malformed text, and with one wording
            // for every cause.
            EXPECT_EQ(error->kind(), StoreError::Kind::io) << label;
            EXPECT_EQ(error->path(), file.string());
            EXPECT_EQ(error->detail(), "couldn't read it again to back it up");
        }
        EXPECT_EQ(fs::exists(backup), c.backedUp) << label;
        if (c.backedUp) {
            // Compared byte for byte; the double space in the second case would not survive
            // encoding again.
            EXPECT_EQ(readFile(backup), *c.contents);
        }
    }

    // A folder in the file's place can't be read.
    fs::remove(file);
    fs::create_directory(file);
    const auto error = storeErrorOf([&] { ConfigStore::backUpVersionOne(file, backup); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "couldn't read it again to back it up");
}

// ---- Changes -----------------------------------------------------------------------------------

TEST_F(ConfigStoreTest, UpdateThatBreaksARuleWritesNothing) {
    storeConfig(ZumbrelConfig({profile(Provider::claude, "work")}, {project("/p")}, Settings()));
    const std::string before = readFile(config());

    // The first project added is fine and the second repeats "/p". Validation covers the result of
    // the whole body, so "/q" isn't stored either.
    const auto duplicate = configErrorOf([&] {
        store().update([](ZumbrelConfig& c) {
            c.projects.push_back(project("/q"));
            c.projects.push_back(project("/p"));
        });
    });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(*duplicate, ZumbrelConfig::Error::duplicateProject("/p"));
    EXPECT_STREQ(duplicate->what(), "Duplicate project '/p'.");

    const auto sameId = configErrorOf([&] {
        store().update([](ZumbrelConfig& c) { c.profiles.push_back(profile(Provider::claude, "work")); });
    });
    ASSERT_TRUE(sameId);
    EXPECT_EQ(*sameId, ZumbrelConfig::Error::duplicateProfileID(id("claude-work")));

    // The body's own failure passes through as it is.
    EXPECT_THROW(store().update([](ZumbrelConfig& c) -> bool {
        // The projects are cleared before the throw, so the comparison below shows that a
        // half-finished change stays in memory.
        c.projects.clear();
        throw std::runtime_error("no");
    }),
                 std::runtime_error);

    EXPECT_EQ(readFile(config()), before);
    // storeConfig made the only write so far; a second one, even with identical content, would
    // have left a backup.
    EXPECT_FALSE(fs::exists(configBackup()));

    // A valid change is written, and its result given back.
    const auto added = store().update([](ZumbrelConfig& c) {
        c.projects.push_back(project("/q"));
        return std::optional<std::string>("/q");
    });
    EXPECT_EQ(added, std::optional<std::string>("/q"));
    EXPECT_EQ(store().load().projects.size(), 2u);
}

// Forgetting a profile must clear the pin, drop mappings to it, turn fallbacks to it into auto and
// take it out of rules. Data of other profiles stays as it is.
TEST_F(ConfigStoreTest, ForgetRemovesEveryTraceOfAProfile) {
    const Profile work = profile(Provider::claude, "work");
    const Profile home = profile(Provider::claude, "home");
    const Profile codex = profile(Provider::codex, "a");

    // Here work is the only account in the Claude rule, while the project below lists it beside
    // home. The two take different paths when it is forgotten.
    Project solo = project("/solo");
    solo.mapping[Provider::claude] = Mapping::makeProfile(work.id);
    solo.mapping[Provider::codex] = Mapping::makeProfile(codex.id);
    solo.rules[Provider::claude] = Rule::only({work.id});
    solo.rules[Provider::codex] = Rule::only({codex.id});
    Project shared = project("/shared");
    shared.mapping[Provider::claude] = Mapping::makeAuto();
    shared.rules[Provider::claude] = Rule::only({work.id, home.id});
    shared.rules[Provider::antigravity] = Rule::off();
    Settings settings;
    settings.pinnedProfile = work.id;
    settings.fallback[Provider::claude] = Mapping::makeProfile(work.id);
    settings.fallback[Provider::codex] = Mapping::makeProfile(codex.id);
    storeConfig(ZumbrelConfig({work, home, codex}, {solo, shared}, settings));

    store().update([&](ZumbrelConfig& c) { c.forget(work.id); });

    Project soloAfter = project("/solo");
    soloAfter.mapping[Provider::codex] = Mapping::makeProfile(codex.id);
    // An only rule without accounts fails validation, so removing the last one turns the rule off
    // and records the reason. Without that, this very update would be refused.
    soloAfter.rules[Provider::claude] = Rule::off(Rule::OffReason::noAccountsLeft);
    soloAfter.rules[Provider::codex] = Rule::only({codex.id});
    Project sharedAfter = shared;
    // {work, home} shrinks to {home} and remains an only rule.
    sharedAfter.rules[Provider::claude] = Rule::only({home.id});
    Settings settingsAfter;
    // The fallback entry stays and becomes auto, unlike a project's mapping, which is removed
    // altogether.
    settingsAfter.fallback[Provider::claude] = Mapping::makeAuto();
    settingsAfter.fallback[Provider::codex] = Mapping::makeProfile(codex.id);
    const ZumbrelConfig expected({home, codex}, {soloAfter, sharedAfter}, settingsAfter);
    EXPECT_EQ(store().load(), expected);

    // A pin on another profile and an already empty configuration are left alone.
    ZumbrelConfig other = expected;
    other.settings.pinnedProfile = home.id;
    // Called directly on a value, without a store: codex.id goes while the pin on home stays.
    other.forget(codex.id);
    EXPECT_EQ(other.settings.pinnedProfile, home.id);
    EXPECT_EQ(other.projects[0].rules[Provider::codex], Rule::off(Rule::OffReason::noAccountsLeft));
    EXPECT_FALSE(other.projects[0].mappingFor(Provider::codex));
    ZumbrelConfig empty;
    empty.forget(codex.id);
    EXPECT_EQ(empty, ZumbrelConfig());
}

TEST(ZumbrelConfigPinned, OnlyAnExistingVisibleProfile) {
    const Profile visible = profile(Provider::claude, "work");
    // Hidden, so pinning it gives nothing even though the profile exists.
    const Profile hidden = profile(Provider::claude, "old", true);
    // A pending profile still counts as pinned; only hiding or absence rules one out.
    const Profile pending = profile(Provider::codex, "new", false, ProfileState::pending);
    struct Case {
        std::optional<ProfileID> pin;
        std::optional<Profile> pinned;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {visible.id, visible},
        {hidden.id, std::nullopt},
        {pending.id, pending},
        {id("claude-gone"), std::nullopt},
    };
    for (const auto& c : cases) {
        // All three profiles are present in every case, so the pin alone decides the result.
        ZumbrelConfig config({visible, hidden, pending}, {}, Settings());
        config.settings.pinnedProfile = c.pin;
        EXPECT_EQ(config.pinned(), c.pinned) << (c.pin ? c.pin->rawValue : "(no pin)");
    }
}

TEST_F(ConfigStoreTest, RecordOrganizationFillsInOnlyAMissingOrganizationOfTheSameAccount) {
    // Takes the profile by value, so `base` stays without an account for the other cases.
    auto withAccount = [](Profile p, std::optional<Account> account) {
        p.account = std::move(account);
        return p;
    };
    const Profile base = profile(Provider::claude, "work");
    // The addresses differ only in case and must count as the same account. When the organization
    // is filled in, the observed spelling replaces this one.
    const Account plain("Me@Example.com", std::nullopt);
    const Account observed("me@example.com", "Acme");

    // 400 microseconds after 10:00:00.000 is still the same millisecond, so the profile matches.
    // The 2 milliseconds added below make it a different one.
    Profile laterInTheSameMillisecond = base;
    laterInTheSameMillisecond.createdAt += std::chrono::microseconds(400);
    Profile createdLater = base;
    createdLater.createdAt += std::chrono::milliseconds(2);
    Profile elsewhere = base;
    elsewhere.home = ProfileHome::makePath("/elsewhere");

    // `stored` is the profile in the file and `asKnown` the caller's copy of it, `seen` is the
    // account just observed, and `result` is what the call returns.
    struct Case {
        const char* label;
        Profile stored;
        Profile asKnown;
        Account seen;
        std::optional<Account> result;
        bool written;
    };
    // Two kinds of refusal differ in their result. If the profile matches but there is nothing to
    // fill in, the recorded account comes back unchanged. If the creation time or the home
    // differs, it is another profile under the same id, so the result is none although the file
    // holds an account.
    const Case cases[] = {
        {"filled in with the observed spelling", withAccount(base, plain), base, observed, observed, true},
        {"same creation time in whole milliseconds", withAccount(base, plain), laterInTheSameMillisecond, observed,
         observed, true},
        {"already has one", withAccount(base, Account("me@example.com", "Old")), base, observed,
         Account("me@example.com", "Old"), false},
        {"none observed", withAccount(base, plain), base, Account("me@example.com", std::nullopt), plain, false},
        {"another account", withAccount(base, plain), base, Account("you@example.com", "Acme"), plain, false},
        {"no recorded account", base, base, observed, std::nullopt, false},
        {"created at another time", withAccount(base, plain), createdLater, observed, std::nullopt, false},
        {"another home", withAccount(base, plain), elsewhere, observed, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Starting from an empty home makes storeConfig the first write again, without which a
        // backup from the previous case would remain.
        fs::remove_all(home());
        // A second profile with the same account and no organization, stored first: it must not be
        // filled in, since only the profile asked about may change.
        const Profile other = withAccount(profile(Provider::codex, "a"), plain);
        storeConfig(ZumbrelConfig({other, c.stored}, {}, Settings()));

        EXPECT_EQ(store().recordOrganization(c.asKnown, c.seen), c.result) << c.label;
        // The backup appears with the second write, so this tells whether recordOrganization wrote
        // at all, including a write of unchanged content.
        EXPECT_EQ(fs::exists(configBackup()), c.written) << c.label;
        const ZumbrelConfig after = store().load();
        EXPECT_EQ(after.profiles[0], other) << c.label;
        EXPECT_EQ(after.profiles[1].account, c.written ? std::optional<Account>(c.seen) : c.stored.account)
            << c.label;
    }

    // Without a configuration there is nothing to record, and nothing is written.
    fs::remove_all(home());
    // The home is gone together with its backup, so this is a new home and not a lost
    // configuration: the call returns none instead of failing.
    EXPECT_EQ(store().recordOrganization(base, observed), std::nullopt);
    EXPECT_FALSE(fs::exists(home()));
}

}  // namespace
}  // namespace zumbrel
