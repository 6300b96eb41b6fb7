#include "core/platform/SymbolicLinks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Folders and links of every kind the resolution meets:
//   real/inner/           folders
//   abs   -> <base>/real  absolute target        rel    -> real/inner   relative target
//   up    -> rel/..       ".." inside a target   first  -> second -> abs   a chain
//   dangling -> gone/x    target that doesn't exist
//   loop-a -> loop-b -> loop-a
class ResolvedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base / "real/inner");
        fs::create_directory_symlink(base / "real", base / "abs");
        fs::create_directory_symlink("real/inner", base / "rel");
        fs::create_directory_symlink("rel/..", base / "up");
        fs::create_symlink("abs", base / "second");
        fs::create_symlink("second", base / "first");
        fs::create_symlink("gone/x", base / "dangling");
        fs::create_symlink("loop-b", base / "loop-a");
        fs::create_symlink("loop-a", base / "loop-b");
    }

    TempDir tmp;
    // The temporary folder itself may lie below a link.
    fs::path base = fs::canonical(tmp.path());
};

TEST_F(ResolvedPathTest, EveryLinkOnTheWayIsResolved) {
    struct Case {
        std::string path;  // below `base` unless it starts with "/"
        std::string asWritten;
        std::string onDisk;  // when it differs
    };
    const std::vector<Case> cases = {
        {"real/inner", "real/inner", ""},
        {"abs/inner/missing/x", "real/inner/missing/x", ""},
        {"rel", "real/inner", ""},
        {"first", "real", ""},
        {"first/inner", "real/inner", ""},
        {"up/z", "real/z", ""},
        {"dangling", "gone/x", ""},
        {"./abs/./inner/", "real/inner", ""},
        {"abs//inner", "real/inner", ""},
        {"missing/../abs", "real", ""},
        // A ".." of the path itself: removed as text, or taken after the link it follows.
        {"rel/../y", "y", "real/y"},
        {"abs/inner/../../rel", "real/inner", "real/inner"},
        {"rel/../abs", "real", "real/abs"},
        {"/", "/", ""},
        {"/..", "/", ""},
        {"/../..//.", "/", ""},
    };
    for (const Case& c : cases) {
        const fs::path path = c.path.starts_with('/') ? fs::path(c.path) : base / c.path;
        const auto expected = [&](const std::string& relative) {
            return relative.starts_with('/') ? relative : (base / relative).string();
        };
        EXPECT_EQ(resolvedPath(path, ParentSteps::asWritten), expected(c.asWritten)) << c.path;
        EXPECT_EQ(resolvedPath(path, ParentSteps::onDisk), expected(c.onDisk.empty() ? c.asWritten : c.onDisk))
            << c.path;
    }
}

TEST_F(ResolvedPathTest, ExistingPathsResolveAsTheKernelDoes) {
    for (const char* spelling : {"abs", "rel", "up", "first/inner", "up/inner/..", "rel/../inner"}) {
        EXPECT_EQ(resolvedPath(base / spelling, ParentSteps::onDisk), fs::canonical(base / spelling).string())
            << spelling;
    }
}

TEST_F(ResolvedPathTest, RelativePathsStartAtTheWorkingFolder) {
    const fs::path relative = (base / "first" / "inner").lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    EXPECT_EQ(resolvedPath(relative, ParentSteps::asWritten), (base / "real/inner").string());
    EXPECT_EQ(resolvedPath(relative, ParentSteps::onDisk), (base / "real/inner").string());
}

TEST_F(ResolvedPathTest, ALoopStopsBeingFollowedAndStillGivesAPath) {
    for (const ParentSteps steps : {ParentSteps::asWritten, ParentSteps::onDisk}) {
        const std::string looped = resolvedPath(base / "loop-a/z", steps);
        EXPECT_TRUE(looped.starts_with(base.string() + "/loop-")) << looped;
        EXPECT_TRUE(looped.ends_with("/z")) << looped;
    }
}

TEST_F(ResolvedPathTest, LinkTargetIsTheStoredTextOfALinkOnly) {
    EXPECT_EQ(linkTarget(base / "rel"), "real/inner");
    EXPECT_EQ(linkTarget(base / "abs"), (base / "real").string());
    EXPECT_EQ(linkTarget(base / "dangling"), "gone/x");
    EXPECT_EQ(linkTarget(base / "real"), std::nullopt);
    EXPECT_EQ(linkTarget(base / "none"), std::nullopt);

    // A target near the system's limit is read whole.
    std::string longTarget;
    while (longTarget.size() < 3800) longTarget += std::string(190, 'a') + "/";
    fs::create_symlink(longTarget, base / "long");
    EXPECT_EQ(linkTarget(base / "long"), longTarget);
}

}  // namespace
}  // namespace zumbrel
