/*
 * Tests ZumbrelPaths on real temporary folders: how the root is resolved, which names are refused,
 * what prepare may create or change, what counts as a home, who else might read it, and which
 * profile folders belong to it. Recognition links these parts: prepare leaves a marker in a new or
 * empty folder, and that marker lets isZumbrelHome and the privacy checks treat the folder as a
 * home later on. The helpers plant files, modes and owners, then read back names and permission
 * bits. Tests that need another owner or access-control lists skip where the system can't provide
 * them.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Follows links, so a link reports the mode of its target. The mask drops the file type and keeps
// the permission, set-id and sticky bits. If stat fails, the failure is recorded and 0 returned,
// so the test goes on but is already marked as failed.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot stat " << path;
        return 0;
    }
    return st.st_mode & 07777;
}

// Looks one level deep and includes dotfiles, so comparing with a full set also catches an entry
// nobody expected. A set is used because directory iteration has no fixed order.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Every path below `dir`, relative to it.
std::set<std::string> treeOf(const fs::path& dir) {
    // Only paths are kept: two equal trees mean that nothing was added or removed, not that
    // contents stayed the same.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        paths.insert(entry.path().lexically_relative(dir).string());
    return paths;
}

// The mode is set in a second step because the one create_directories gives depends on the umask.
// A failed assertion here ends this helper, not the test that called it.
void makeFolder(const fs::path& dir, mode_t mode) {
    fs::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
}

// Gives the item to the user "nobody" and back to this process's user at the end of the scope.
// `given()` is false when this process may not (it is not root) or is "nobody" itself.
class GivenToNobody {
public:
    // Uses lchown, so a link would change owner itself, not what it points to.
    explicit GivenToNobody(fs::path path) : path_(std::move(path)) {
        const struct passwd* nobody = ::getpwnam("nobody");
        // True only if the user exists, isn't the current one and the change of owner worked. The
        // destructor relies on this and undoes nothing otherwise.
        given_ = nobody && nobody->pw_uid != ::geteuid() &&
                 ::lchown(path_.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    }
    // A guard local to a test is destroyed before the fixture's members, so the folder belongs to
    // this process again by the time the temporary folder goes away.
    ~GivenToNobody() {
        if (given_) (void)::lchown(path_.c_str(), ::geteuid(), ::getegid());
    }
    // A copy would hand the same path back a second time, so copying is ruled out.
    GivenToNobody(const GivenToNobody&) = delete;
    GivenToNobody& operator=(const GivenToNobody&) = delete;
    bool given() const { return given_; }

private:
    fs::path path_;
    bool given_ = false;
};

// Runs a shell command line; its exit status and what it wrote to standard error.
struct CommandResult {
    // Stays -1 for a command that didn't exit by itself, for example one ended by a signal.
    int status = -1;
    std::string errors;
};

// The line goes to the shell as it stands, so the caller must quote any path in it. The
// redirection is added at the end and therefore covers just the last command of a longer line.
CommandResult run(const std::string& commandLine, const fs::path& scratch) {
    const fs::path errors = scratch / "command-errors.txt";
    const int rc = std::system((commandLine + " 2>" + Shell::quote(errors.string())).c_str());
    CommandResult result;
    // std::system returns a wait status, which has to be unpacked first. A command the shell can't
    // find shows up as exit status 127, not as -1.
    result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    result.errors = fs::exists(errors) ? readFile(errors) : "";
    fs::remove(errors);
    return result;
}

// Enough to have a folder recognised without a marker, as long as nothing unlisted lies beside it.
// Leaving out either member makes it fail, as the recognition cases show.
constexpr const char* validConfig = R"({"schemaVersion": 2, "profiles": []})";

class ZumbrelPathsTest : public ::testing::Test {
protected:
    TempDir tmp;
    // The real user as the paths see it: a temporary home, never the one of this process.
    RealUser user{tmp / "me", "/bin/sh", "me"};

    // Creates the user's home but not .zumbrel inside it, so the default location starts out
    // missing.
    void SetUp() override { fs::create_directories(user.home); }

    ZumbrelPaths pathsAt(const fs::path& root) const { return ZumbrelPaths(root, user); }
    // A home away from the default location, so that it is recognised only by what it holds.
    fs::path custom() const { return tmp / "custom"; }
};

// ---- resolving the root ------------------------------------------------------------------------

TEST_F(ZumbrelPathsTest, ResolvesFromTheEnvironmentWithEmptyMeaningUnset) {
    // Comes from the given user. The HOME case below shows that a variable in the environment
    // doesn't move it.
    const fs::path defaultRoot = user.home / ".zumbrel";
    const fs::path here = fs::current_path();
    // Each case pairs an environment with the root it must give. Dot parts and a trailing slash
    // are worked out from the text alone, so /srv/a/../z/./ becomes /srv/z without /srv/a having
    // to exist. A relative value starts at the current folder, and "~" isn't expanded: ~/z means a
    // folder that is literally called "~".
    const std::vector<std::pair<std::map<std::string, std::string>, fs::path>> cases = {
        {{}, defaultRoot},
        {{{"ZUMBREL_HOME", ""}}, defaultRoot},
        {{{"HOME", "/elsewhere"}}, defaultRoot},
        {{{"ZUMBREL_HOME", "/srv/z"}}, "/srv/z"},
        {{{"ZUMBREL_HOME", "/srv/z/"}}, "/srv/z"},
        {{{"ZUMBREL_HOME", "/srv/a/../z/./"}}, "/srv/z"},
        {{{"ZUMBREL_HOME", "rel/z"}}, here / "rel" / "z"},
        {{{"ZUMBREL_HOME", "~/z"}}, here / "~" / "z"},
    };
    for (const auto& [environment, root] : cases) {
        const auto paths = ZumbrelPaths::resolve(environment, user);
        EXPECT_EQ(paths.root(), root) << (environment.empty() ? "(none)" : environment.begin()->second);
        // Equality sees the normalised root, so a path given with detours equals one given
        // directly.
        EXPECT_EQ(paths, pathsAt(root));
    }
    EXPECT_EQ(pathsAt("/srv/z/").config(), fs::path("/srv/z/config.json"));
    EXPECT_EQ(pathsAt("/srv/z").lockFile("state-problems"), fs::path("/srv/z/locks/state-problems.lock"));
    EXPECT_EQ(pathsAt("/srv/z").stateFile("snapshots.json"), fs::path("/srv/z/state/snapshots.json"));
}

// ---- names that would leave the home -----------------------------------------------------------

TEST_F(ZumbrelPathsTest, HostileNamesFailAndNothingIsWrittenOutsideTheHome) {
    const auto paths = pathsAt(custom());
    paths.prepare();
    // Taken after prepare, so the marker is already part of the picture and any later difference
    // comes from the refused names.
    const auto before = treeOf(tmp.path());

    // The slashes would split a single file name into several path parts.
    const ProfileID hostile("claude-../../x");
    EXPECT_THROW(paths.perProfileName("poll-", hostile), StoreError);
    EXPECT_THROW(paths.perProfileName("tokens-", ProfileID("claude-a/b")), StoreError);
    EXPECT_EQ(paths.perProfileName("poll-", ProfileID("claude-work")), "poll-claude-work");
    // The last name is built with its length. From a plain literal the string would end at the
    // zero byte and be just "a", a harmless name.
    const std::vector<std::string> names = {"poll-claude-../../x", "../x", "..", ".", "", "a/b", std::string("a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_THROW(paths.lockFile(name), StoreError) << name;
        EXPECT_THROW(paths.stateFile(name), StoreError) << name;
    }
    // That this call throws is already checked above; it is repeated to look inside the error,
    // which must be of kind io and quote the id.
    try {
        paths.perProfileName("poll-", hostile);
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::io);
        EXPECT_NE(std::string(e.what()).find("claude-../../x"), std::string::npos) << e.what();
    }

    const StateStore store(paths);
    // Refused when the document is asked for, before any read or update could use the path.
    EXPECT_THROW(store.document<int>("../../evil", [] { return 0; }), StoreError);
    EXPECT_THROW(store.document<int>("tokens-" + hostile.rawValue, [] { return 0; }), StoreError);

    // Compares the whole temporary folder, not just the home. From custom/state, ../../evil would
    // end up beside custom, where a look inside the home would miss it.
    EXPECT_EQ(treeOf(tmp.path()), before);
}

// ---- prepare -----------------------------------------------------------------------------------

TEST_F(ZumbrelPathsTest, PrepareCreatesAMissingHomePrivateHoldingOnlyItsMarker) {
    // Three levels are missing, so prepare has to create the parents as well.
    const fs::path root = tmp / "not" / "yet" / "home";
    const auto paths = pathsAt(root);
    paths.prepare();

    ASSERT_TRUE(fs::is_directory(root));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(namesIn(root), std::set<std::string>{".zumbrel-home"});
    EXPECT_TRUE(fs::is_regular_file(root / ".zumbrel-home"));
    // The marker is empty: its presence counts, not its content.
    EXPECT_EQ(fs::file_size(root / ".zumbrel-home"), 0u);
    EXPECT_TRUE(paths.isZumbrelHome());
    // An empty privacy result means nothing to report. The next line asks for more, namely proof
    // that nobody else has access.
    EXPECT_EQ(paths.privacy(), std::nullopt);
    EXPECT_TRUE(paths.isProvablyPrivate());

    // Again: harmless.
    paths.prepare();
    EXPECT_EQ(namesIn(root), std::set<std::string>{".zumbrel-home"});
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(ZumbrelPathsTest, PrepareMarksAnEmptyFolderAndTightensIt) {
    // An empty folder holds nothing of anyone's, so it is taken over: it gets the marker and goes
    // from 0755 to 0700.
    makeFolder(custom(), 0755);
    pathsAt(custom()).prepare();
    EXPECT_EQ(namesIn(custom()), std::set<std::string>{".zumbrel-home"});
    EXPECT_EQ(modeOf(custom()), 0700u);
}

TEST_F(ZumbrelPathsTest, PrepareTightensOnlyARecognisedHomeAndNeverItsContents) {
    {  // Not recognised: nothing written, mode kept.
        makeFolder(custom(), 0755);
        // One ordinary file, with no marker and no configuration, is enough to make this somebody
        // else's folder.
        writeFile(custom() / "notes.txt", "mine");
        pathsAt(custom()).prepare();
        EXPECT_EQ(namesIn(custom()), std::set<std::string>{"notes.txt"});
        EXPECT_EQ(modeOf(custom()), 0755u);
    }
    {  // Recognised by its configuration: the folder is tightened, what it holds is not.
        const fs::path root = tmp / "configured";
        makeFolder(root, 0750);
        writeFile(root / "config.json", validConfig);
        makeFolder(root / "state", 0755);
        pathsAt(root).prepare();
        // Tightening doesn't go down the tree: the home goes from 0750 to 0700 while state keeps
        // its 0755.
        EXPECT_EQ(modeOf(root), 0700u);
        EXPECT_EQ(modeOf(root / "state"), 0755u);
        // A folder recognised by its configuration gets no marker added.
        EXPECT_EQ(namesIn(root), (std::set<std::string>{"config.json", "state"}));
    }
    {  // A plain file where the home should be is neither replaced nor made executable.
        // The default location counts as a home by its place, so it needs no marker or
        // configuration to be one.
        const fs::path root = user.home / ".zumbrel";
        writeFile(root, "x");
        ::chmod(root.c_str(), 0644);
        pathsAt(root).prepare();
        EXPECT_TRUE(fs::is_regular_file(root));
        EXPECT_EQ(modeOf(root), 0644u);
    }
}

TEST_F(ZumbrelPathsTest, PrepareLeavesARecognisedFolderOfAnotherUserAlone) {
    makeFolder(custom(), 0755);
    // With the marker in place the folder is recognised, so its owner is the one reason left for
    // prepare to hold back.
    writeFile(custom() / ".zumbrel-home", "");
    const GivenToNobody owner(custom());
    if (!owner.given()) GTEST_SKIP() << "needs root to give a folder to another user";
    // A process that could give the folder away is normally root and could chmod it too, so the
    // kept mode shows restraint, not a refused call.
    pathsAt(custom()).prepare();
    EXPECT_EQ(modeOf(custom()), 0755u);
    EXPECT_EQ(namesIn(custom()), std::set<std::string>{".zumbrel-home"});
}

// ---- isZumbrelHome -----------------------------------------------------------------------------

TEST_F(ZumbrelPathsTest, RecognisesAHomeByItsMarkerOrItsLook) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> fill;
        bool recognised;
    };
    // Builds the fill step for a case that needs just a config.json. The text is captured by value
    // because the returned function outlives this call.
    const auto config = [](const std::string& text) {
        return [text](const fs::path& root) { writeFile(root / "config.json", text); };
    };
    // A marker that is a regular file settles the matter, whatever lies beside it. Without one,
    // config.json must be a JSON object with a whole-number schemaVersion and a profiles member,
    // which may be null, and every other entry must be one the home is known to hold.
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, false},
        {"empty", [](const fs::path& r) { fs::create_directories(r); }, false},
        {"marker", [](const fs::path& r) { writeFile(r / ".zumbrel-home", ""); }, true},
        {"marker beside anything",
         [](const fs::path& r) {
             writeFile(r / ".zumbrel-home", "");
             writeFile(r / "notes.txt", "");
         },
         true},
        {"marker that is a folder", [](const fs::path& r) { fs::create_directories(r / ".zumbrel-home"); }, false},
        {"marker that is a link",
         [](const fs::path& r) {
             fs::create_directories(r);
             writeFile(r.parent_path() / "elsewhere-marker", "");
             // The target is a regular file, so a check that followed links would wrongly accept
             // this marker.
             fs::create_symlink(r.parent_path() / "elsewhere-marker", r / ".zumbrel-home");
         },
         false},
        {"config only", config(validConfig), true},
        {"profiles null", config(R"({"schemaVersion": 1, "profiles": null})"), true},
        {"schemaVersion as text", config(R"({"schemaVersion": "2", "profiles": []})"), false},
        {"schemaVersion with a fraction", config(R"({"schemaVersion": 2.5, "profiles": []})"), false},
        {"schemaVersion true", config(R"({"schemaVersion": true, "profiles": []})"), false},
        {"no profiles", config(R"({"schemaVersion": 2})"), false},
        {"no schemaVersion", config(R"({"profiles": []})"), false},
        {"not an object", config(R"([{"schemaVersion": 2, "profiles": []}])"), false},
        {"not JSON", config("{schemaVersion: 2"), false},
        {"config is a folder", [](const fs::path& r) { fs::create_directories(r / "config.json"); }, false},
        {"every listed entry and leftover temporary files",
         [](const fs::path& r) {
             writeFile(r / "config.json", validConfig);
             // Leftover temporary files pass if they belong to config.json or config.v1.json. The
             // part before .tmp may vary: a long id and 1234 are both accepted.
             for (const char* file : {"config.json.bak", "config.v1.json", "config.v1.json.bak", ".DS_Store",
                                      ".config.json.6F1C2A3B-0000-4000-8000-000000000000.tmp",
                                      ".config.v1.json.1234.tmp"})
                 writeFile(r / file, "");
             for (const char* dir : {"state", "locks", "profiles", "history"}) fs::create_directories(r / dir);
         },
         true},
        {"an unlisted entry",
         [](const fs::path& r) {
             writeFile(r / "config.json", validConfig);
             // A valid configuration doesn't outweigh one unknown file, whereas the marker does.
             writeFile(r / "notes.txt", "");
         },
         false},
        {"an unlisted folder",
         [](const fs::path& r) {
             writeFile(r / "config.json", validConfig);
             fs::create_directories(r / "Documents");
         },
         false},
        {"a temporary file of another document",
         [](const fs::path& r) {
             writeFile(r / "config.json", validConfig);
             // Shaped like the leftovers accepted above, but named after a document that isn't
             // kept at the top of the home.
             writeFile(r / ".snapshots.json.1.tmp", "");
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets its own folder, case-0, case-1 and so on, so one can't inherit the files
        // of another.
        const fs::path root = tmp / ("case-" + std::to_string(n++));
        c.fill(root);
        EXPECT_EQ(pathsAt(root).isZumbrelHome(), c.recognised) << c.name;
    }
}

TEST_F(ZumbrelPathsTest, TheFileSystemRootAndTheRealHomeAreNeverHomesTheDefaultLocationAlwaysIs) {
    // Both signs of a home are planted in the user's own folder, so only the rule about the place
    // can make the answer no.
    writeFile(user.home / ".zumbrel-home", "");
    writeFile(user.home / "config.json", validConfig);
    EXPECT_FALSE(pathsAt(user.home).isZumbrelHome());
    // The comparison uses the normalised path; sub doesn't exist and doesn't have to.
    EXPECT_FALSE(pathsAt(user.home / "sub" / "..").isZumbrelHome());
    EXPECT_FALSE(pathsAt("/").isZumbrelHome());

    const fs::path defaultRoot = user.home / ".zumbrel";
    EXPECT_TRUE(pathsAt(defaultRoot).isZumbrelHome());  // missing
    fs::create_directories(defaultRoot);
    writeFile(defaultRoot / "notes.txt", "");
    EXPECT_TRUE(pathsAt(defaultRoot).isZumbrelHome());  // whatever it holds
    EXPECT_TRUE(ZumbrelPaths::resolve({}, user).isZumbrelHome());

    // A real home given with a trailing "/" is the same folder.
    const RealUser slashed{user.home.string() + "/", "/bin/sh", "me"};
    EXPECT_FALSE(ZumbrelPaths(user.home, slashed).isZumbrelHome());
    EXPECT_TRUE(ZumbrelPaths(defaultRoot, slashed).isZumbrelHome());
}

// ---- privacy -----------------------------------------------------------------------------------

TEST_F(ZumbrelPathsTest, ReadableHomeOfThisUserIsAnIssueWithTheChmodFix) {
    const fs::path root = user.home / ".zumbrel";
    const auto paths = pathsAt(root);
    paths.prepare();
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);

    const auto issue = paths.privacy();
    ASSERT_TRUE(issue);
    // The title shortens the user's home to "~", while the problem and the fix spell the path out
    // so that the command can be pasted as it is.
    EXPECT_EQ(issue->title, "~/.zumbrel is readable by others");
    // The sentence names the machine in the system's words.
    for (const auto& [macOS, problem] : std::vector<std::pair<bool, std::string>>{
             {true, root.string() + " can be read by other users on this Mac, and it holds your accounts' logins."},
             {false,
              root.string() + " can be read by other users on this computer, and it holds your accounts' logins."}}) {
        // Passing SystemWords picks the wording, so both sentences are checked on any machine.
        EXPECT_EQ(paths.privacy(SystemWords(macOS))->problem, problem);
        // Without an argument privacy uses the words of the machine it runs on, so the first issue
        // is compared with the matching row only.
        if (macOS == SystemWords::macOSHere) {
            EXPECT_EQ(issue->problem, problem);
        }
    }
    EXPECT_EQ(issue->fix, "chmod 700 " + root.string());
    EXPECT_EQ(paths.privacyProblem(), issue->problem + " Fix: " + issue->fix);
    EXPECT_FALSE(paths.isProvablyPrivate());

    // Any group or other bit counts.
    ASSERT_EQ(::chmod(root.c_str(), 0701), 0);
    // 0701 adds just the search bit for others, which doesn't even let them list the folder, and
    // it is still reported.
    EXPECT_TRUE(paths.privacy());

    ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    EXPECT_EQ(paths.privacy(), std::nullopt);
    EXPECT_EQ(paths.privacyProblem(), std::nullopt);
    EXPECT_TRUE(paths.isProvablyPrivate());
}

TEST_F(ZumbrelPathsTest, PrivacyNamesAPathOutsideTheHomeInFullAndQuotesItInTheFix) {
    // The space forces quoting in the fix, and a place outside user.home leaves no "~" to shorten
    // to.
    const fs::path root = tmp / "my home";
    makeFolder(root, 0750);
    writeFile(root / ".zumbrel-home", "");
    // The root is given with a trailing slash, which must not appear in the title or the command.
    const auto issue = pathsAt(root.string() + "/").privacy();
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->title, root.string() + " is readable by others");
    EXPECT_EQ(issue->fix, "chmod 700 '" + root.string() + "'");
}

TEST_F(ZumbrelPathsTest, NoPrivacyIssueForAMissingOrUnrecognisedFolder) {
    EXPECT_EQ(pathsAt(custom()).privacy(), std::nullopt);
    // The two answers aren't opposites: a missing folder raises no issue, yet nothing is proved
    // about it either.
    EXPECT_FALSE(pathsAt(custom()).isProvablyPrivate());
    // Open to everyone, but not recognised as a home, so there is nothing to report. It still
    // can't pass as provably private.
    makeFolder(custom(), 0777);
    writeFile(custom() / "notes.txt", "");
    EXPECT_EQ(pathsAt(custom()).privacy(), std::nullopt);
    EXPECT_EQ(pathsAt(custom()).privacyProblem(), std::nullopt);
    EXPECT_FALSE(pathsAt(custom()).isProvablyPrivate());
}

TEST_F(ZumbrelPathsTest, HomeOfAnotherUserIsAnIssueWhateverItsMode) {
    const fs::path root = user.home / ".zumbrel";
    const auto paths = pathsAt(root);
    paths.prepare();
    const GivenToNobody owner(root);
    if (!owner.given()) GTEST_SKIP() << "needs root to give a folder to another user";
    // The mode is still 0700, so the issue below can come only from the owner.
    ASSERT_EQ(modeOf(root), 0700u);

    const auto issue = paths.privacy();
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->title, "~/.zumbrel is readable by others");
    for (const auto& [macOS, problem] : std::vector<std::pair<bool, std::string>>{
             {true, root.string() + " belongs to another user, so other people on this Mac may read your accounts' "
                                    "logins."},
             {false, root.string() + " belongs to another user, so other people on this computer may read your "
                                     "accounts' logins."}}) {
        EXPECT_EQ(paths.privacy(SystemWords(macOS))->problem, problem);
        if (macOS == SystemWords::macOSHere) {
            EXPECT_EQ(issue->problem, problem);
        }
    }
    // The change of owner comes first, because without root rights only the owner may chmod. The
    // new owner is the name held by the user object.
    EXPECT_EQ(issue->fix, "sudo chown -R me " + root.string() + " && chmod 700 " + root.string());
    EXPECT_FALSE(paths.isProvablyPrivate());
}

TEST_F(ZumbrelPathsTest, AnAccessListEntryMakesAPrivateLookingHomeNotProvablyPrivate) {
    const fs::path root = user.home / ".zumbrel";
    const auto paths = pathsAt(root);
    paths.prepare();
    ASSERT_TRUE(paths.isProvablyPrivate());
    EXPECT_FALSE(ZumbrelPaths::hasAllowEntry(root));

    // One entry names a user, the other a group by its number; both kinds must be noticed.
    const std::vector<std::string> entries = {"u:nobody:r", "g:65534:r"};
    for (const auto& entry : entries) {
        const auto set = run("setfacl -m " + entry + " " + Shell::quote(root.string()), tmp.path());
        // Skips only when the file system itself says no. Any other failure, such as a missing
        // setfacl, fails the assertion after it.
        if (set.status != 0 && set.errors.find("Operation not supported") != std::string::npos)
            GTEST_SKIP() << "the test file system has no access-control lists: " << set.errors;
        ASSERT_EQ(set.status, 0) << set.errors;
        // The entry widens the group bits (its mask); take them back so the mode is 0700 again
        // while the named entry stays in the list.
        ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
        ASSERT_EQ(modeOf(root), 0700u);

        // With the mask taken back the entry grants nothing for the moment, but it still counts:
        // widening the group bits later would bring it to life.
        EXPECT_TRUE(ZumbrelPaths::hasAllowEntry(root)) << entry;
        // Owner and mode look fine, so privacy stays silent. Only isProvablyPrivate also takes the
        // access list into account.
        EXPECT_EQ(paths.privacy(), std::nullopt) << entry;
        EXPECT_FALSE(paths.isProvablyPrivate()) << entry;

        // Removes the extended entries, so the next round starts again from a plain 0700 home.
        ASSERT_EQ(run("setfacl -b " + Shell::quote(root.string()), tmp.path()).status, 0);
        EXPECT_FALSE(ZumbrelPaths::hasAllowEntry(root)) << entry;
        EXPECT_TRUE(paths.isProvablyPrivate()) << entry;
    }
}

TEST_F(ZumbrelPathsTest, AnAccessListThatCannotBeReadCountsAsAnEntry) {
    // The lookup fails for a reason other than the list's absence.
    EXPECT_TRUE(ZumbrelPaths::hasAllowEntry(tmp / "missing"));
    // A path below a plain file fails with a different error than a missing one. Both count as an
    // entry, so that doubt never ends in a claim of privacy.
    writeFile(tmp / "file", "");
    EXPECT_TRUE(ZumbrelPaths::hasAllowEntry(tmp / "file" / "below"));
    // An ordinary file without a list is the contrast: the lookup succeeds and finds nothing.
    EXPECT_FALSE(ZumbrelPaths::hasAllowEntry(tmp / "file"));
}

// ---- ownedFolder -------------------------------------------------------------------------------

class OwnedFolderTest : public ZumbrelPathsTest {
protected:
    fs::path root() const { return custom(); }
    ZumbrelPaths paths() const { return pathsAt(root()); }
    // Spells out the expected layout, profiles/provider/slug, without creating anything.
    fs::path folder(const std::string& provider, const std::string& slug) const {
        return root() / "profiles" / provider / slug;
    }

    // The home is the path as recorded, free to disagree with the slug, which is what most of
    // these tests vary.
    static Profile profile(Provider provider, const std::string& slug, const std::string& home) {
        return Profile::make(provider, slug, slug, ProfileHome::makePath(home), ProfileState::active, false, Time{});
    }
    // A profile whose id was read from a file as it was written there.
    static Profile withID(Profile p, const std::string& id) {
        // Replaces the id after the profile was made, so that id and folder can be made to
        // disagree.
        p.id = ProfileID(id);
        return p;
    }

    // The base step creates the user's home. After prepare the root holds just its marker, so no
    // profiles folder exists when a test begins.
    void SetUp() override {
        ZumbrelPathsTest::SetUp();
        paths().prepare();
    }
};

TEST_F(OwnedFolderTest, OwnsTheExpectedFolderCreatedOrNot) {
    const fs::path work = folder("claude", "work");
    // Four spellings of one folder: plain, with a trailing slash, through x/.. and through a "."
    // part. Each must give back the plain form, not the recorded text.
    const std::vector<std::string> sameFolder = {
        work.string(), work.string() + "/", (root() / "profiles" / "claude" / "x" / ".." / "work").string(),
        (root() / "profiles" / "." / "claude" / "work").string()};

    // Not created yet: the recorded path must name exactly that folder.
    for (const auto& home : sameFolder) {
        EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", home)), work) << home;
        EXPECT_TRUE(paths().owns(profile(Provider::claude, "work", home))) << home;
    }
    // A folder of this same home, but the one for another slug, so it doesn't match the id.
    EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", folder("claude", "other").string())),
              std::nullopt);
    EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", "")), std::nullopt);

    // The same spellings with the folder on disk. The system couldn't open the one through x/..,
    // as x doesn't exist, but it must still match.
    fs::create_directories(work);
    for (const auto& home : sameFolder)
        EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", home)), work) << home;

    // A home recorded elsewhere, existing or not, is not ours.
    fs::create_directories(tmp / "elsewhere");
    for (const fs::path& home : {tmp / "elsewhere", tmp / "nowhere", folder("claude", "other")})
        EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", home.string())), std::nullopt) << home;

    // A tool's own default setup is never ours.
    Profile standard = profile(Provider::claude, "work", work.string());
    // The path was the right one until here; changing the kind of home is enough to lose
    // ownership.
    standard.home = ProfileHome::makeDefault();
    EXPECT_EQ(paths().ownedFolder(standard), std::nullopt);
    EXPECT_FALSE(paths().owns(standard));
}

TEST_F(OwnedFolderTest, TheIdMustBeTheToolsPrefixAndAValidName) {
    const std::string work = folder("claude", "work").string();
    // The folder is right in this and the next line, but one id has another tool's prefix and the
    // other lacks the dash.
    EXPECT_EQ(paths().ownedFolder(withID(profile(Provider::claude, "work", work), "codex-work")), std::nullopt);
    EXPECT_EQ(paths().ownedFolder(withID(profile(Provider::claude, "work", work), "claudework")), std::nullopt);
    for (const std::string id : {"claude-", "claude-Work", "claude-work-", "claude-../work", "claude-9work"}) {
        // The folder is built from the same slug as the id, so the two agree and only the rule for
        // names can refuse. For example, claude-9work gives 9work and profiles/claude/9work.
        const std::string slug = id.substr(std::string("claude-").size());
        EXPECT_EQ(paths().ownedFolder(withID(profile(Provider::claude, "work", folder("claude", slug).string()), id)),
                  std::nullopt)
            << id;
    }

    // Antigravity's ids begin with its command name, its folders with its raw name.
    const fs::path main = folder("antigravity", "main");
    fs::create_directories(main);
    EXPECT_EQ(paths().ownedFolder(profile(Provider::antigravity, "main", main.string())), main);
    // This folder exists and carries the command name that starts the id, but ownership goes by
    // the raw name, so it is refused.
    fs::create_directories(folder("agy", "main"));
    EXPECT_EQ(paths().ownedFolder(profile(Provider::antigravity, "main", folder("agy", "main").string())),
              std::nullopt);
    // The reverse mix-up: the right folder with an id that begins with the raw name.
    EXPECT_EQ(paths().ownedFolder(withID(profile(Provider::antigravity, "main", main.string()), "antigravity-main")),
              std::nullopt);
}

TEST_F(OwnedFolderTest, NoSymbolicLinkOnTheWay) {
    const fs::path work = folder("claude", "work");
    // Lies beside the home, so following any of the links below would lead out of it.
    const fs::path outside = tmp / "outside";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // The link moves one level deeper from case to case. In the first three its target has the
    // matching folders, so the path opens normally and only a look at each step gives the link
    // away.
    const std::vector<Case> cases = {
        {"profiles",
         [&] {
             fs::create_directories(outside / "profiles" / "claude" / "work");
             fs::create_directory_symlink(outside / "profiles", root() / "profiles");
         }},
        {"profiles/claude",
         [&] {
             fs::create_directories(outside / "claude" / "work");
             fs::create_directories(root() / "profiles");
             fs::create_directory_symlink(outside / "claude", root() / "profiles" / "claude");
         }},
        {"the profile folder",
         [&] {
             fs::create_directories(outside / "work");
             fs::create_directories(root() / "profiles" / "claude");
             fs::create_directory_symlink(outside / "work", work);
         }},
        {"a dangling profile folder",
         [&] {
             fs::create_directories(root() / "profiles" / "claude");
             // A check that follows links would call this path missing, and a missing folder
             // counts as owned. The link itself has to be looked at.
             fs::create_directory_symlink(outside / "gone", work);
         }},
    };
    for (const auto& c : cases) {
        // Creating a link fails if its name is taken, so each case starts afresh. remove_all
        // deletes a link and not its target, which is why outside is removed separately.
        fs::remove_all(root() / "profiles");
        fs::remove_all(outside);
        c.make();
        // The recorded home is exactly the expected path, which leaves the link as the one reason
        // to refuse.
        EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", work.string())), std::nullopt) << c.name;
    }

    // A recorded home that is a dangling link is not ours even though it names nothing that exists.
    fs::remove_all(root() / "profiles");
    // This time the way to the expected folder is free of links; only the recorded path is one.
    fs::create_directories(root() / "profiles" / "claude");
    fs::create_symlink(tmp / "gone", tmp / "dangling");
    EXPECT_EQ(paths().ownedFolder(profile(Provider::claude, "work", (tmp / "dangling").string())), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
