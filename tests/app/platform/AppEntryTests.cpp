#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/process/LiveProcessRunner.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// The uninstaller's call of the app, end to end: the test build of the app started as the
// command-line helper starts it, with an empty environment (only the stand-in for the real home
// and, where a test says so, an XDG configuration folder) and no display.
class AppEntryTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path user = dir / "user";
    fs::path entry = user / ".config" / "autostart" / "com.quillspur.zumbrel.desktop";

    void SetUp() override { fs::create_directories(user); }

    ProcessResult run(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
                      bool asNobody = false) {
        ProcessSpec spec;
        spec.executable = ZUMBREL_TEST_APP;
        if (asNobody) {
            arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                                 std::string(ZUMBREL_TEST_APP)});
            spec.executable = "/usr/bin/setpriv";
        }
        spec.arguments = std::move(arguments);
        environment["ZUMBREL_TEST_REAL_HOME"] = user.string();
        spec.environment = std::move(environment);
        spec.timeout = 30s;
        return LiveProcessRunner().run(spec);
    }

    void registered(const fs::path& file) {
        writeFile(file, "[Desktop Entry]\nType=Application\nName=Zumbrel\nExec=\"/opt/Zumbrel\"\n");
    }
};

TEST_F(AppEntryTest, TheOptionAnywhereTurnsOpenAtLoginOffWithoutAWindowOrAHome) {
    const std::vector<std::vector<std::string>> placements = {
        {"--unregister-login-item"},
        {"--unregister-login-item", "-psn_0_1"},
        {"-psn_0_1", "--unregister-login-item"},
    };
    for (const auto& arguments : placements) {
        SCOPED_TRACE(arguments.front());
        // Nothing registered: nothing to do, nothing said.
        auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.stderrText();
        EXPECT_EQ(result.stdoutText(), "");
        EXPECT_EQ(result.stderrText(), "");

        registered(entry);
        result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.stderrText();
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_EQ(result.stderrText(), "");
        // No Zumbrel home was made, here or in the stand-in home.
        EXPECT_FALSE(fs::exists(user / ".zumbrel"));
    }
}

TEST_F(AppEntryTest, AnAbsoluteXDGConfigurationFolderIsWhereTheEntryIs) {
    const fs::path custom = dir / "custom-config" / "autostart" / "com.quillspur.zumbrel.desktop";
    registered(custom);
    registered(entry);
    const auto result = run({"--unregister-login-item"}, {{"XDG_CONFIG_HOME", (dir / "custom-config").string()}});
    EXPECT_EQ(result.exitCode, 0) << result.stderrText();
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_TRUE(fs::exists(entry));
}

TEST_F(AppEntryTest, AFailedRemovalSaysSoOnOneLineAndExitsOne) {
    registered(entry);
    bool asNobody = false;
    if (::geteuid() == 0) {
        // Root may remove anything: the app runs as nobody, who may read the entry but not
        // change its folder.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
        for (fs::path p = entry.parent_path(); p != dir.path().parent_path(); p = p.parent_path())
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        asNobody = true;
    } else {
        fs::permissions(entry.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto result = run({"--unregister-login-item"}, {}, asNobody);
    fs::permissions(entry.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(fs::exists(entry));
    const std::string errors = result.stderrText();
    EXPECT_EQ(errors.rfind("Couldn't turn off Open at Login: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.back(), '\n');
}

}  // namespace
}  // namespace zumbrel
