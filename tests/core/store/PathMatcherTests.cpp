#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/RealUser.hpp"
#include "core/store/PathMatcher.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs the test inside `folder` and goes back to where it was afterwards.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// A temporary tree:
//   root/Code/app/src       folders
//   root/Code/notes.txt     a file
//   root/link     -> Code/app
//   root/dangling -> nowhere
//   root/home/x             the user's home
class PathMatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::canonical(dir.path()).string();
        fs::create_directories(root + "/Code/app/src");
        fs::create_directories(root + "/home/x");
        testing::writeFile(root + "/Code/notes.txt", "n");
        fs::create_directory_symlink(root + "/Code/app", root + "/link");
        fs::create_symlink(root + "/nowhere", root + "/dangling");
        user = RealUser{root + "/home", "/bin/sh", "me"};
    }

    TempDir dir;
    std::string root;
    RealUser user;
};

TEST_F(PathMatcherTest, NormalizeLiteralCanonicalForms) {
    const std::string app = root + "/Code/app";
    const std::pair<std::string, std::string> cases[] = {
        // Trailing and doubled slashes, "." and "..".
        {app, app},
        {app + "/", app},
        {app + "///", app},
        {root + "//Code/./app", app},
        {root + "/Code/app/src/..", app},
        {root + "/Code/missing/../app", app},
        // Symbolic links, also inside the path and below it.
        {root + "/link", app},
        {root + "/link/", app},
        {root + "/link/src", app + "/src"},
        // ".." is settled before links are followed: link/.. is the link's own folder.
        {root + "/link/..", root},
        // Missing components are kept as written after the canonical existing part.
        {root + "/link/New/Deeper/", app + "/New/Deeper"},
        {root + "/Code/app/src/ghost", app + "/src/ghost"},
        // A file is an existing component; a dangling link is not.
        {root + "/Code/notes.txt", root + "/Code/notes.txt"},
        {root + "/Code/notes.txt/below", root + "/Code/notes.txt/below"},
        {root + "/dangling/x", root + "/dangling/x"},
        // The root stays the root.
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../" + root.substr(1) + "/link", app},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(PathMatcher::normalizeLiteral(path), expected) << path;
}

TEST_F(PathMatcherTest, RelativePathsAreTakenFromTheBaseOrTheCurrentFolder) {
    EXPECT_EQ(PathMatcher::normalizeLiteral("a/b", fs::path("/w")), "/w/a/b");
    EXPECT_EQ(PathMatcher::normalizeLiteral("app/src/", fs::path(root + "/Code")), root + "/Code/app/src");
    EXPECT_EQ(PathMatcher::normalizeLiteral("../link", fs::path(root + "/Code")), root + "/Code/app");
    EXPECT_EQ(PathMatcher::normalizeLiteral("", fs::path(root + "/link")), root + "/Code/app");

    const InFolder here(root + "/link");
    EXPECT_EQ(PathMatcher::normalizeLiteral("src"), root + "/Code/app/src");
    EXPECT_EQ(PathMatcher::normalizeLiteral("."), root + "/Code/app");
    EXPECT_EQ(PathMatcher::normalizeLiteral("new/one"), root + "/Code/app/new/one");
    // A relative base is itself taken from the current folder.
    EXPECT_EQ(PathMatcher::normalizeLiteral("x", fs::path("src")), root + "/Code/app/src/x");
}

TEST_F(PathMatcherTest, TildeStandsForTheGivenUsersHomeOnlyInNormalize) {
    const std::string home = root + "/home";
    const fs::path base = root + "/Code";
    const std::pair<std::string, std::string> expanded[] = {
        {"~", home},
        {"~/", home},
        {"~/x", home + "/x"},
        {"~/x/", home + "/x"},
        {"~/not-yet/Here", home + "/not-yet/Here"},
        {"~me", home},
        {"~me/x", home + "/x"},
        // Other users' homes are not looked up: the text stays a folder name under the base.
        {"~someone/x", root + "/Code/~someone/x"},
        // Only a leading tilde is special.
        {"x/~", root + "/Code/x/~"},
    };
    for (const auto& [path, expected] : expanded) EXPECT_EQ(PathMatcher::normalize(path, user, base), expected) << path;

    // Without a base, ~/x is still the folder in the home.
    EXPECT_EQ(PathMatcher::normalize("~/x", user), home + "/x");

    // normalizeLiteral takes a tilde as an ordinary character.
    EXPECT_EQ(PathMatcher::normalizeLiteral("~x", base), root + "/Code/~x");
    EXPECT_EQ(PathMatcher::normalizeLiteral("~/x", base), root + "/Code/~/x");
    fs::create_directory(root + "/Code/~x");
    fs::create_directory_symlink(root + "/Code/app", root + "/Code/~y");
    EXPECT_EQ(PathMatcher::normalizeLiteral("~x/", base), root + "/Code/~x");
    EXPECT_EQ(PathMatcher::normalizeLiteral("~y", base), root + "/Code/app");

    // A home folder reached through a link is given in its canonical form.
    const RealUser linked{root + "/link", "/bin/sh", "me"};
    EXPECT_EQ(PathMatcher::normalize("~/src", linked), root + "/Code/app/src");
}

TEST_F(PathMatcherTest, SpellingsOfOneFolderMeet) {
    const std::string viaLink = PathMatcher::normalize(root + "/link/", user);
    EXPECT_EQ(PathMatcher::normalize(root + "/Code/app", user), viaLink);
    EXPECT_EQ(PathMatcher::normalize("../Code/./app", user, fs::path(root + "/home")), viaLink);
}

TEST(PathMatcherContains, ExactFolderOrBelowIt) {
    struct Case {
        const char* folder;
        const char* path;
        bool contained;
    };
    const Case cases[] = {
        {"/w/app", "/w/app", true},
        {"/w/app", "/w/app/src", true},
        {"/w/app", "/w/app/src/deep", true},
        {"/w/app", "/w/apple", false},
        {"/w/app", "/w/ap", false},
        {"/w/app", "/w", false},
        {"/w/app", "/W/app", false},
        {"/", "/", true},
        {"/", "/anything/at/all", true},
        {"/w/app/src", "/w/app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathMatcher::contains(c.folder, c.path), c.contained) << c.folder << " " << c.path;
}

}  // namespace
}  // namespace zumbrel
