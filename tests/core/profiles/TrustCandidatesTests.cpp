/*
 * Compares the folder keys that TrustCandidates::paths yields, in exact order, with lists worked
 * out by hand, and checks how GitWorktree::mainCheckout gets from a linked worktree to its main
 * checkout. The two meet where a checkout that mainCheckout found is handed to paths as an extra
 * folder. The second fixture writes git's link files by hand, so that a test can break one link at
 * a time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GitTestRepo.hpp"
#include "core/profiles/GitWorktree.hpp"
#include "core/profiles/TrustCandidates.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// The path and each of its ancestors up to "/".
std::vector<std::string> upward(const fs::path& path) {
    std::vector<std::string> result;
    // The break is needed because parent("/") is "/" again. The path must be absolute: a relative
    // one runs down to "" and doesn't meet "/".
    for (std::string p = path.string();; p = TrustCandidates::parent(p)) {
        result.push_back(p);
        if (p == "/") break;
    }
    return result;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TrustCandidatesTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Canonical, because the temporary directory may itself lie behind a link. Members initialise
    // in the order declared, so tmp must stay before dir, and dir before user.
    fs::path dir = fs::canonical(tmp.path());
    RealUser user{dir / "user", "/bin/sh", "tester"};
};

TEST_F(TrustCandidatesTest, ParentDropsTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", ""}, {"a/b", "a"}, {"~", ""},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(TrustCandidates::parent(path), parent) << path;
}

TEST_F(TrustCandidatesTest, ARealPathComesFirstThenTheSpellingThroughALink) {
    fs::create_directories(dir / "real" / "a" / "b");
    fs::create_directory_symlink(dir / "real" / "a", dir / "link");
    // link/b resolves to real/a/b, whose chain up to "/" comes first. Then link/b and link follow;
    // the next ancestor, dir, is already in that chain and isn't repeated.
    const auto keys = TrustCandidates::paths((dir / "link" / "b").string(), {}, user);
    EXPECT_EQ(keys, joined({upward(dir / "real" / "a" / "b"), {(dir / "link" / "b").string(), (dir / "link").string()}}));
}

TEST_F(TrustCandidatesTest, ADecomposedNameAlsoGivesItsComposedForm) {
    const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
    const std::string composed = "caf\xC3\xA9";
    fs::create_directories(dir / decomposed);
    const auto keys = TrustCandidates::paths((dir / decomposed).string(), {}, user);
    EXPECT_EQ(keys, joined({upward(dir / decomposed), {(dir / composed).string()}}));
}

TEST_F(TrustCandidatesTest, AMissingFolderGivesItsSpellingAsWrittenAndCanonical) {
    // The tilde stands for dir/user. Here the written spelling comes first, unlike for a folder
    // that exists.
    const auto keys = TrustCandidates::paths("~/nope/x", {}, user);
    EXPECT_EQ(keys, joined({{"~/nope/x", "~/nope", "~"}, upward(dir / "user" / "nope" / "x")}));
}

TEST_F(TrustCandidatesTest, ExtraFoldersComeLastWithoutTheirAncestors) {
    fs::create_directories(dir / "wt" / "sub");
    fs::create_directories(dir / "main");
    fs::create_directory_symlink(dir / "main", dir / "main-link");
    // wt is already listed as the parent of wt/sub, so as an extra it adds nothing. main-link adds
    // its target first, then its own spelling.
    const auto keys = TrustCandidates::paths((dir / "wt" / "sub").string(),
                                             {(dir / "main-link").string(), (dir / "wt").string()}, user);
    EXPECT_EQ(keys, joined({upward(dir / "wt" / "sub"), {(dir / "main").string(), (dir / "main-link").string()}}));
}

TEST_F(TrustCandidatesTest, AGitWorktreeFindsItsMainCheckout) {
    const testing::GitTestRepo repo(dir);
    fs::create_directories(repo.worktree() / "deep" / "er");
    fs::create_directories(repo.main() / "sub");

    EXPECT_EQ(GitWorktree::mainCheckout(repo.worktree().string()), repo.main().string());
    EXPECT_EQ(GitWorktree::mainCheckout((repo.worktree() / "deep" / "er").string()), repo.main().string());
    EXPECT_EQ(GitWorktree::mainCheckout((repo.main() / "sub").string()), std::nullopt) << "a main checkout";
    EXPECT_EQ(GitWorktree::mainCheckout((dir / "user").string()), std::nullopt) << "no repository";

    const auto main = GitWorktree::mainCheckout(repo.worktree().string());
    ASSERT_TRUE(main);
    const auto keys = TrustCandidates::paths(repo.worktree().string(), {*main}, user);
    EXPECT_EQ(keys.back(), repo.main().string());
}

// A worktree written by hand: <dir>/main/.git/worktrees/w and its top folder <dir>/wt.
class HandMadeWorktree : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path dir = fs::canonical(tmp.path());
    fs::path privateFolder = dir / "main" / ".git" / "worktrees" / "w";

    void SetUp() override {
        fs::create_directories(privateFolder);
        fs::create_directories(dir / "wt" / "a" / "b");
        // This and the next path start from privateFolder: two steps up is main/.git, and four
        // steps up is dir, which leads to wt/.git.
        writeFile(privateFolder / "commondir", "../..\n");
        writeFile(privateFolder / "gitdir", "../../../../wt/.git\r\n");
        writeFile(dir / "wt" / ".git", "gitdir: ../main/.git/worktrees/w\r\n");
    }
    std::optional<std::string> found() const { return GitWorktree::mainCheckout((dir / "wt" / "a" / "b").string()); }
};

TEST_F(HandMadeWorktree, RelativePathsAndLineEndsAreRead) {
    EXPECT_EQ(found(), (dir / "main").string());
}

TEST_F(HandMadeWorktree, EveryLinkBackMustAgree) {
    const struct {
        const char* name;
        void (*spoil)(const fs::path& dir, const fs::path& privateFolder);
    } cases[] = {
        {"no gitdir prefix", [](const fs::path& d, const fs::path&) { writeFile(d / "wt" / ".git", "../main/.git/worktrees/w"); }},
        {"prefix without its space", [](const fs::path& d, const fs::path&) { writeFile(d / "wt" / ".git", "gitdir:../main/.git/worktrees/w"); }},
        {"too long", [](const fs::path& d, const fs::path&) {
             // The first line is still valid, so the length, over 4096 bytes, is what gets this
             // file refused.
             writeFile(d / "wt" / ".git", "gitdir: ../main/.git/worktrees/w\n" + std::string(4096, '\n'));
         }},
        {"not under worktrees", [](const fs::path& d, const fs::path& p) {
             fs::create_directories(d / "main" / ".git" / "elsewhere");
             // The new place is as deep as the old one, so commondir and gitdir still resolve and
             // just the parent's name is wrong.
             fs::rename(p, d / "main" / ".git" / "elsewhere" / "w");
             writeFile(d / "wt" / ".git", "gitdir: ../main/.git/elsewhere/w");
         }},
        {"common folder not named .git", [](const fs::path& d, const fs::path& p) {
             fs::rename(d / "main" / ".git", d / "main" / "git");
             writeFile(d / "wt" / ".git", "gitdir: ../main/git/worktrees/w");
             (void)p;
         }},
        {"gitdir names another .git file", [](const fs::path& d, const fs::path& p) {
             // other/.git points to the same private folder, but gitdir now names it, so the link
             // back no longer leads to wt/.git.
             writeFile(d / "other" / ".git", "gitdir: ../main/.git/worktrees/w");
             writeFile(p / "gitdir", (d / "other" / ".git").string());
         }},
        {"missing commondir", [](const fs::path&, const fs::path& p) { fs::remove(p / "commondir"); }},
        {"a .git folder nearer", [](const fs::path& d, const fs::path&) { fs::create_directories(d / "wt" / "a" / ".git"); }},
    };
    for (const auto& c : cases) {
        // The cases rename, add or delete files below these folders, so the tree is rebuilt for
        // the next one.
        fs::remove_all(dir / "main");
        fs::remove_all(dir / "wt");
        fs::remove_all(dir / "other");
        SetUp();
        // Shows that the fresh tree is accepted, so a later nullopt comes from the spoiled part
        // alone.
        ASSERT_TRUE(found()) << c.name;
        c.spoil(dir, privateFolder);
        EXPECT_EQ(found(), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace zumbrel
