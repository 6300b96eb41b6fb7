/*
 * Checks that FileSystem::exists answers for the path itself: a dangling link counts as present,
 * while a missing name and a path below a plain file give false instead of an error.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/FileSystem.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;

TEST(StoreFileSystem, ExistsDoesNotFollowTheLastLink) {
    testing::TempDir dir;
    testing::writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"file", "folder", "dangling"}) EXPECT_TRUE(FileSystem::exists(dir / name)) << name;
    EXPECT_FALSE(FileSystem::exists(dir / "missing"));
    EXPECT_FALSE(FileSystem::exists(dir / "file" / "below"));
}

}  // namespace
}  // namespace zumbrel
