/*
 * Checks how the system is described in one line, such as a distribution's name followed by the
 * kernel version. The parsing functions take text, so most tests feed them samples of os-release
 * files and kernel releases. The last test compares the functions that ask the running system with
 * uname.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <optional>
#include <string>
#include <vector>

#include "core/platform/SystemFacts.hpp"

namespace zumbrel::system_facts_tests {
namespace {

TEST(SystemFacts, PrettyNameOfOsRelease) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    // The last PRETTY_NAME wins, and an empty one counts as none. Inside double quotes a backslash
    // goes only before a quote, a dollar sign or another backslash, so \n stays two characters.
    // Control characters are removed one by one: from ESC[31m only the ESC goes and [31m remains.
    // The cut is at 80 characters, not bytes: 79 letters and one é make 81 bytes.
    const std::vector<Case> cases = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'", "Fedora Linux 40 (Workstation Edition)"},
        {"PRETTY_NAME=Arch\\ Linux\r\n", "Arch Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\n\"", "Say \"hi\" $HOME \\ \\n"},
        {"  PRETTY_NAME=\"Indented\"", "Indented"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", "second"},
        {"NAME=Debian\nID=debian\n", std::nullopt},
        {"PRETTY_NAME=\"\"", std::nullopt},
        {"# PRETTY_NAME=\"commented\"\nXPRETTY_NAME=x", std::nullopt},
        {"PRETTY_NAME=\"Bell\x07 tab\t esc\x1b[31m del\x7f c1\xc2\x85 end\"", "Bell tab esc[31m del c1 end"},
        {"PRETTY_NAME=\"" + std::string(100, 'x') + "\"", std::string(80, 'x')},
        // A cut keeps characters whole: 79 letters and then a two-byte é.
        {"PRETTY_NAME=\"" + std::string(79, 'x') + "\xC3\xA9\xC3\xA9\"", std::string(79, 'x') + "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemFacts::prettyName(c.text), c.name) << c.text;
}

TEST(SystemFacts, KernelVersionKeepsThreeNumbersAndNoLocalSuffix) {
    struct Case {
        std::string release;
        std::string version;
        int major;
    };
    const std::vector<Case> cases = {
        {"6.1.0-18-amd64", "6.1.0", 6},
        {"6.8.12-arch1-1", "6.8.12", 6},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15.153", 5},
        {"6.10", "6.10.0", 6},
        {"6.7-rc1-annsbox", "6.7.0", 6},
        {"4", "4.0.0", 4},
        {"", "0.0.0", 0},
        {"ann-kernel", "0.0.0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemFacts::kernelVersion(c.release), c.version) << c.release;
        EXPECT_EQ(SystemFacts::kernelMajor(c.release), c.major) << c.release;
    }
}

// The first text is asked for a name, then the second, then plain "Linux" is used. A file that is
// there but has no name, like "ID=x", is passed over just like a missing one.
TEST(SystemFacts, SystemLineFallsBackFileByFile) {
    const std::string debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"";
    EXPECT_EQ(SystemFacts::systemLine(debian, std::nullopt, "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) \u00B7 Linux 6.1.0");
    EXPECT_EQ(SystemFacts::systemLine(std::nullopt, debian, "6.1.0"), "Debian GNU/Linux 12 (bookworm) \u00B7 Linux 6.1.0");
    EXPECT_EQ(SystemFacts::systemLine("ID=x", debian, "6.1.0"), "Debian GNU/Linux 12 (bookworm) \u00B7 Linux 6.1.0");
    EXPECT_EQ(SystemFacts::systemLine(std::nullopt, std::nullopt, "6.1.0"), "Linux \u00B7 Linux 6.1.0");
    EXPECT_EQ(SystemFacts::systemLine("ID=x", "", "weird"), "Linux \u00B7 Linux 0.0.0");
}

TEST(SystemFacts, ArchitectureIsWhatUnameSays) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(SystemFacts::architecture(), std::string(names.machine));
    EXPECT_EQ(SystemFacts::currentKernelRelease(), std::string(names.release));
    const auto line = SystemFacts::currentSystemLine();
    // Only the kernel part is looked for, since the name before it depends on the machine that
    // runs the test.
    EXPECT_NE(line.find(" \u00B7 Linux " + SystemFacts::kernelVersion(names.release)), std::string::npos) << line;
}

}  // namespace
}  // namespace zumbrel::system_facts_tests
