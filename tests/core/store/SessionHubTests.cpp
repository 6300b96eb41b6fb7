#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/SessionHub.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class SessionHubTest : public ::testing::Test {
protected:
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    SessionHub hub{paths};

    Profile profile(Provider provider, const fs::path& folder) const {
        return Profile::make(provider, "work", "Work", ProfileHome::makePath(folder.string()), ProfileState::active,
                             false, Time{});
    }

    // Links every conversation folder of the tool in `folder` to the hub.
    void linkAll(Provider provider, const fs::path& folder) const {
        fs::create_directories(folder);
        for (const auto& name : SessionHub::folders(provider))
            fs::create_directory_symlink(hub.root(provider) / name, folder / name);
    }
};

TEST_F(SessionHubTest, RootIsTheToolsCommandNameUnderHistory) {
    EXPECT_EQ(hub.root(Provider::claude), dir / "home" / "history" / "claude");
    EXPECT_EQ(hub.root(Provider::codex), dir / "home" / "history" / "codex");
    EXPECT_EQ(hub.root(Provider::antigravity), dir / "home" / "history" / "agy");
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(SessionHubTest, LinkedOnlyWhenEveryFolderPointsAtItsHubFolder) {
    const fs::path folder = dir / "profiles" / "work";
    EXPECT_FALSE(hub.isLinked(profile(Provider::claude, folder))) << "nothing there";

    linkAll(Provider::claude, folder);
    EXPECT_TRUE(hub.isLinked(profile(Provider::claude, folder))) << "links may dangle";

    struct Case {
        const char* name;
        void (*spoil)(const SessionHub&, const fs::path&);
    };
    const Case cases[] = {
        {"one folder missing", [](const SessionHub&, const fs::path& f) { fs::remove(f / "session-env"); }},
        {"a real folder", [](const SessionHub&, const fs::path& f) {
             fs::remove(f / "file-history");
             fs::create_directory(f / "file-history");
         }},
        {"a link elsewhere", [](const SessionHub& h, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink(h.root(Provider::codex) / "projects", f / "projects");
         }},
        {"same place, other spelling", [](const SessionHub& h, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink(h.root(Provider::claude).string() + "/projects/", f / "projects");
         }},
        {"a relative link", [](const SessionHub&, const fs::path& f) {
             fs::remove(f / "projects");
             fs::create_directory_symlink("../../home/history/claude/projects", f / "projects");
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        linkAll(Provider::claude, folder);
        c.spoil(hub, folder);
        EXPECT_FALSE(hub.isLinked(profile(Provider::claude, folder))) << c.name;
    }
}

TEST_F(SessionHubTest, CodexNeedsSessionsAndAntigravityNeedsNothing) {
    const fs::path folder = dir / "codex-work";
    fs::create_directories(folder);
    EXPECT_FALSE(hub.isLinked(profile(Provider::codex, folder)));
    linkAll(Provider::codex, folder);
    EXPECT_TRUE(hub.isLinked(profile(Provider::codex, folder)));

    EXPECT_TRUE(hub.isLinked(profile(Provider::antigravity, dir / "agy-work")));
}

TEST_F(SessionHubTest, DefaultSetupIsNeverLinked) {
    for (const Provider provider : provider::allCases) {
        const auto p = Profile::make(provider, "main", "Main", ProfileHome::makeDefault(), ProfileState::active,
                                     false, Time{});
        EXPECT_FALSE(hub.isLinked(p)) << provider::rawValue(provider);
    }
}

}  // namespace
}  // namespace zumbrel
