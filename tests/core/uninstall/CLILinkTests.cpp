/*
 * Drives CLILink's status, install and remove against real files and symlinks in a temporary home,
 * and checks both the outcome and what is left on disk. Status sorts the item at the link's path
 * into five kinds, and install and remove act on that kind, throwing CLILinkError when they
 * refuse. Because the item can change after it was judged, the beforeRemoving hook lets a test
 * swap it at the last moment and check that the newcomer survives. Each scenario needs a fresh
 * LinkHome, since the calls change the folder they run in.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "core/platform/Files.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/UninstallTestSupport.hpp"

namespace zumbrel {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in zumbrel itself: inside
// the unnamed namespace below it would not be found, and failures would print raw bytes.
void PrintTo(const CLILink::Status& status, std::ostream* out) {
    // Indexed by the numeric value of kind, so the names must keep the enum's order. A new kind
    // needs a name here too, or the lookup would read past the end of the array.
    const char* names[] = {"absent", "linked", "stale", "foreign", "folder"};
    *out << names[static_cast<int>(status.kind)] << "(" << status.text << ")";
}

void PrintTo(const CLILinkError& error, std::ostream* out) {
    *out << error.what();
}

namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Kind = CLILink::Status::Kind;

// A home folder and an app bundle with its helper, in a temporary folder.
struct LinkHome {
    // Has to stay the first member: home, bundled and link are built from it, and members are
    // initialised in the order they are declared.
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path bundled = tmp / "Applications/Zumbrel.app/Contents/Helpers/zumbrel";
    CLILink link{CLILink::defaultLink(home), bundled};
    fs::path bin = home / ".local/bin";

    // Makes the helper and the home but not .local/bin, so that a test can tell whether install
    // creates the folders or leaves the home untouched.
    LinkHome() {
        testing::makeExecutable(bundled);
        fs::create_directories(home);
    }

    // Writes the target exactly as given, so a relative one counts from .local/bin:
    // "../../../Applications" climbs past .local and home to the temporary folder, where the
    // bundle lies.
    void symlinkTo(const std::string& target) const {
        fs::create_directories(bin);
        fs::create_symlink(target, link.link);
    }
    // Reads one level only and returns the link's own text, so a relative target comes back
    // relative.
    std::string target() const { return fs::read_symlink(link.link).string(); }
    // Looks at the link and not at the helper behind it. A link that was deleted and made again
    // would normally show another inode, even with the same target.
    ino_t lstatInode() const {
        struct stat info {};
        ::lstat(link.link.c_str(), &info);
        return info.st_ino;
    }
};

// Runs the body and hands back the CLILinkError it throws, so that a test can compare the whole
// error. If nothing is thrown it records a failure and returns a placeholder, because the caller
// still needs a value. An exception of another type passes through and fails the test.
template <class Body>
CLILinkError linkErrorOf(Body&& body) {
    try {
        body();
    } catch (const CLILinkError& error) {
        return error;
    }
    ADD_FAILURE() << "no CLILinkError";
    return CLILinkError::notOurs("<none>");
}

TEST(CLILinkError, Sentences) {
    EXPECT_STREQ(CLILinkError::foreign("/h/.local/bin/zumbrel", "a file").what(),
                 "/h/.local/bin/zumbrel already exists (a file) and isn't Zumbrel's. Nothing was changed; use "
                 "--force to replace it.");
    EXPECT_STREQ(CLILinkError::notOurs("/h/z").what(), "/h/z isn't a link to Zumbrel, so it was left alone.");
    EXPECT_STREQ(CLILinkError::notBundled("/b/zumbrel").what(),
                 "/b/zumbrel isn't the CLI inside Zumbrel.app. Run Zumbrel.app/Contents/Helpers/zumbrel link "
                 "instead.");
    EXPECT_STREQ(CLILinkError::folder("/h/z").what(),
                 "/h/z is a folder, and Zumbrel never replaces or removes one. Move or rename it, then try again.");
    EXPECT_STREQ(CLILinkError::movedAside("/h/z", "/h/.zumbrel-removing-X").what(),
                 "Something other than Zumbrel's link appeared at /h/z while removing it. It wasn't removed: it's "
                 "at /h/.zumbrel-removing-X; move it back if you need it.");

    // A link's target comes from the disk: control characters never reach the terminal.
    const auto shown = CLILinkError::foreign("/h/z", "/opt/\x1b[2Jx\ny");
    EXPECT_STREQ(shown.what(),
                 "/h/z already exists (/opt/?[2Jx?y) and isn't Zumbrel's. Nothing was changed; use --force to "
                 "replace it.");
    // Only the sentence is cleaned: detail() keeps the raw bytes, so the escape and the newline
    // are still there for code that needs the real target.
    EXPECT_EQ(shown.detail(), "/opt/\x1b[2Jx\ny");
}

TEST(CLILink, DefaultLinkAndBundledTest) {
    EXPECT_EQ(CLILink::defaultLink("/home/ann"), fs::path("/home/ann/.local/bin/zumbrel"));
    // The answer follows from the shape of the path: the bundle may have any name as long as it
    // ends in .app, while a folder that isn't a bundle or a trailing "/" makes it false.
    EXPECT_TRUE(CLILink::isBundledCLI("/Applications/Zumbrel.app/Contents/Helpers/zumbrel"));
    EXPECT_TRUE(CLILink::isBundledCLI("/x/Other.app/Contents/Helpers/zumbrel"));
    EXPECT_FALSE(CLILink::isBundledCLI("/work/build/Helpers/zumbrel"));
    EXPECT_FALSE(CLILink::isBundledCLI("/x/Zumbrel.app/Contents/Helpers/zumbrel/"));
}

TEST(CLILinkStatus, EachKindOfItemAtThePath) {
    struct Case {
        const char* name;
        std::function<void(LinkHome&)> setUp;
        // Worked out from the home after setUp, because a target inside the temporary folder isn't
        // known when the table is built.
        std::function<CLILink::Status(const LinkHome&)> expected;
    };
    // A link that reaches this app's helper is linked, one that only has the shape of a bundled
    // helper's path is stale, and any other is foreign. Relative targets are reported as full
    // paths even when nothing is there: "./../lib/zumbrel", counted from .local/bin, comes out as
    // .local/lib/zumbrel under the home.
    const Case cases[] = {
        {"missing", [](LinkHome&) {}, [](const LinkHome&) { return CLILink::Status::absent(); }},
        {"ours, absolute", [](LinkHome& h) { h.symlinkTo(h.bundled.string()); },
         [](const LinkHome&) { return CLILink::Status::linked(); }},
        {"ours, relative", [](LinkHome& h) { h.symlinkTo("../../../Applications/Zumbrel.app/Contents/Helpers/zumbrel"); },
         [](const LinkHome&) { return CLILink::Status::linked(); }},
        {"ours, through another link",
         [](LinkHome& h) {
             // The text of this link names "via", which is no helper path. It still counts as
             // linked because following it to the end arrives at the helper.
             fs::create_symlink(h.bundled, h.tmp / "via");
             h.symlinkTo((h.tmp / "via").string());
         },
         [](const LinkHome&) { return CLILink::Status::linked(); }},
        {"another Zumbrel's", [](LinkHome& h) { h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel"); },
         [](const LinkHome&) { return CLILink::Status::stale("/Applications/Other.app/Contents/Helpers/zumbrel"); }},
        {"another Zumbrel's, relative and dangling",
         [](LinkHome& h) { h.symlinkTo("../../Old/Zumbrel.app/Contents/Helpers/zumbrel"); },
         [](const LinkHome& h) {
             return CLILink::Status::stale((h.home / "Old/Zumbrel.app/Contents/Helpers/zumbrel").string());
         }},
        {"a foreign link", [](LinkHome& h) { h.symlinkTo("/opt/homebrew/bin/zumbrel"); },
         [](const LinkHome&) { return CLILink::Status::foreign("/opt/homebrew/bin/zumbrel"); }},
        {"a dangling foreign link, relative", [](LinkHome& h) { h.symlinkTo("./../lib/zumbrel"); },
         [](const LinkHome& h) { return CLILink::Status::foreign((h.home / ".local/lib/zumbrel").string()); }},
        {"a plain file",
         [](LinkHome& h) {
             fs::create_directories(h.bin);
             writeFile(h.link.link, "#!/bin/sh\n");
         },
         [](const LinkHome&) { return CLILink::Status::foreign("a file"); }},
        {"a folder", [](LinkHome& h) { fs::create_directories(h.link.link); },
         [](const LinkHome&) { return CLILink::Status::folder(); }},
    };
    for (const auto& c : cases) {
        LinkHome h;
        c.setUp(h);
        EXPECT_EQ(h.link.status(), c.expected(h)) << c.name;
    }
}

TEST(CLILinkInstall, CreatesTheFoldersAndTheLink) {
    LinkHome h;
    // Without this the test could pass on folders that were there before install ran.
    ASSERT_FALSE(fs::exists(h.home / ".local"));
    EXPECT_EQ(h.link.install(false), CLILink::Installed{});
    EXPECT_EQ(h.target(), h.bundled.string());
    EXPECT_EQ(h.link.status(), CLILink::Status::linked());
    // One name in the folder also shows that no temporary link was left behind.
    EXPECT_EQ(namesIn(h.bin), std::vector<std::string>{"zumbrel"});
}

TEST(CLILinkInstall, LeavesOurLinkAloneEvenWhenReplacing) {
    LinkHome h;
    h.symlinkTo("../../../Applications/Zumbrel.app/Contents/Helpers/zumbrel");
    const auto before = h.lstatInode();
    // The hook runs just before install changes the path, so reaching it at all is the failure.
    // The target is relative, unlike the absolute one install writes, and even force must not
    // rewrite it.
    h.link.beforeRemoving = [] { ADD_FAILURE() << "nothing should change"; };
    h.link.install(false);
    h.link.install(true);
    EXPECT_EQ(h.lstatInode(), before);
    EXPECT_EQ(h.target(), "../../../Applications/Zumbrel.app/Contents/Helpers/zumbrel");
}

TEST(CLILinkInstall, ReplacesAnotherZumbrelsLinkWithoutForceAndKeepsNoBackup) {
    LinkHome h;
    h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel");
    // A stale link gives way without force, and the empty Installed value means that no backup was
    // made.
    EXPECT_EQ(h.link.install(false), CLILink::Installed{});
    EXPECT_EQ(h.target(), h.bundled.string());
    EXPECT_EQ(namesIn(h.bin), std::vector<std::string>{"zumbrel"});
}

TEST(CLILinkInstall, ForeignLinkNeedsForceAndIsKeptAsABackup) {
    LinkHome h;
    h.symlinkTo("/opt/homebrew/bin/zumbrel");
    const std::string path = h.link.link.string();

    const auto refused = linkErrorOf([&] { h.link.install(false); });
    EXPECT_EQ(refused, CLILinkError::foreign(path, "/opt/homebrew/bin/zumbrel"));
    EXPECT_EQ(std::string(refused.what()), path + " already exists (/opt/homebrew/bin/zumbrel) and isn't Zumbrel's. "
                                                  "Nothing was changed; use --force to replace it.");
    // The refusal must come before any change, since the forced install below starts from this
    // same link.
    EXPECT_EQ(h.target(), "/opt/homebrew/bin/zumbrel");

    const auto installed = h.link.install(true);
    const fs::path backup = h.bin / "zumbrel.before-zumbrel";
    // Force moves the old item aside instead of deleting it. The backup is the link itself, so its
    // target still reads as before.
    EXPECT_EQ(installed.backup, backup);
    EXPECT_EQ(installed.note(h.link.link),
              "What was at " + path + " wasn't deleted: it's now at " + backup.string() + ".");
    EXPECT_EQ(h.target(), h.bundled.string());
    EXPECT_EQ(fs::read_symlink(backup), fs::path("/opt/homebrew/bin/zumbrel"));
    EXPECT_EQ(namesIn(h.bin), (std::vector<std::string>{"zumbrel", "zumbrel.before-zumbrel"}));
}

TEST(CLILinkInstall, ForcedReplacementOfAFileTakesTheNextFreeBackupName) {
    LinkHome h;
    fs::create_directories(h.bin);
    writeFile(h.link.link, "mine\n");
    writeFile(h.bin / "zumbrel.before-zumbrel", "older backup\n");

    EXPECT_EQ(linkErrorOf([&] { h.link.install(false); }), CLILinkError::foreign(h.link.link.string(), "a file"));
    EXPECT_EQ(readFile(h.link.link), "mine\n");

    const auto installed = h.link.install(true);
    // The first backup name is taken, so the next one gets the suffix -2, and the older backup
    // keeps its contents.
    EXPECT_EQ(installed.backup, h.bin / "zumbrel.before-zumbrel-2");
    EXPECT_EQ(readFile(h.bin / "zumbrel.before-zumbrel-2"), "mine\n");
    EXPECT_EQ(readFile(h.bin / "zumbrel.before-zumbrel"), "older backup\n");
    EXPECT_EQ(h.link.status(), CLILink::Status::linked());
    // With no backup there is nothing to tell the user, so note gives no text.
    EXPECT_EQ(CLILink::Installed{}.note(h.link.link), std::nullopt);
}

TEST(CLILink, AFolderAtThePathIsNeverTouched) {
    LinkHome h;
    fs::create_directories(h.link.link);
    writeFile(h.link.link / "inside", "kept");
    const std::string path = h.link.link.string();
    // One expected error serves all three calls: force makes no difference for a folder, and
    // remove gives the same refusal as install.
    const auto expected = CLILinkError::folder(path);

    EXPECT_EQ(linkErrorOf([&] { h.link.install(false); }), expected);
    EXPECT_EQ(linkErrorOf([&] { h.link.install(true); }), expected);
    EXPECT_EQ(linkErrorOf([&] { h.link.remove(); }), expected);
    EXPECT_EQ(std::string(expected.what()),
              path + " is a folder, and Zumbrel never replaces or removes one. Move or rename it, then try again.");
    EXPECT_EQ(namesIn(h.bin), std::vector<std::string>{"zumbrel"});
    EXPECT_EQ(namesIn(h.link.link), std::vector<std::string>{"inside"});
    EXPECT_EQ(readFile(h.link.link / "inside"), "kept");
}

TEST(CLILinkInstall, RefusesAHelperOutsideAnAppBundleBeforeTouchingAnything) {
    LinkHome h;
    const fs::path loose = h.tmp / "build/Helpers/zumbrel";
    const CLILink link(h.link.link, loose);
    // Called with force, which would get past a foreign item, to show that it doesn't lift the
    // bundle check. The missing .local below shows that the check comes before any folder is made.
    const auto error = linkErrorOf([&] { link.install(true); });
    EXPECT_EQ(error, CLILinkError::notBundled(loose.string()));
    EXPECT_EQ(std::string(error.what()), loose.string() + " isn't the CLI inside Zumbrel.app. Run "
                                                          "Zumbrel.app/Contents/Helpers/zumbrel link instead.");
    EXPECT_FALSE(fs::exists(h.home / ".local"));
}

TEST(CLILinkInstall, SystemFailuresNameTheLink) {
    LinkHome h;
    // A plain file named .local makes it impossible to create .local/bin. That is a failure of the
    // system and not a refusal, so it arrives as FileSystemError instead of CLILinkError.
    writeFile(h.home / ".local", "a file where the folder should be");
    EXPECT_THROW(h.link.install(false), FileSystemError);
}

// Changes made between the status read and the change of the path (through the hook that runs just
// before that change) are never destroyed.
TEST(CLILinkInstall, WhatAppearsAfterTheStatusWasReadIsPutBack) {
    // setUp makes the item that install judges, and meanwhile swaps it from inside the hook. An
    // empty error means that install has to succeed in spite of the swap.
    struct Case {
        const char* name;
        std::function<void(LinkHome&)> setUp;
        bool replacing;
        std::function<void(LinkHome&)> meanwhile;
        std::function<void(const LinkHome&)> check;
        std::function<std::optional<CLILinkError>(const LinkHome&)> error;
    };
    const auto appeared = [](const LinkHome& h) {
        return std::optional(CLILinkError::foreign(h.link.link.string(), "it appeared while installing"));
    };
    // fs::remove only returns false when nothing is there, so the same swap also serves the case
    // that starts with an empty path.
    const auto fileNow = [](LinkHome& h) {
        fs::remove(h.link.link);
        writeFile(h.link.link, "new arrival\n");
    };
    const auto fileKept = [](const LinkHome& h) { EXPECT_EQ(readFile(h.link.link), "new arrival\n"); };
    // Force covers only the item that was judged: with "judged" at the path and "new arrival"
    // there by the time of the change, install must refuse although replacing is true. If the old
    // link has vanished, or this app's own link has taken its place, there is nothing left to
    // protect and install succeeds.
    const Case cases[] = {
        {"nothing there, then a file", [](LinkHome&) {}, false, fileNow, fileKept, appeared},
        {"another Zumbrel's link, then a file",
         [](LinkHome& h) { h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel"); }, false, fileNow,
         fileKept, appeared},
        {"a foreign file to replace, then another file",
         [](LinkHome& h) {
             fs::create_directories(h.bin);
             writeFile(h.link.link, "judged\n");
         },
         true, fileNow, fileKept, appeared},
        {"a foreign link to replace, then a link elsewhere",
         [](LinkHome& h) { h.symlinkTo("/opt/homebrew/bin/zumbrel"); }, true,
         [](LinkHome& h) {
             fs::remove(h.link.link);
             fs::create_symlink("/usr/local/bin/zumbrel", h.link.link);
         },
         [](const LinkHome& h) { EXPECT_EQ(h.target(), "/usr/local/bin/zumbrel"); }, appeared},
        {"another Zumbrel's link, then a folder",
         [](LinkHome& h) { h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel"); }, false,
         [](LinkHome& h) {
             fs::remove(h.link.link);
             fs::create_directory(h.link.link);
             writeFile(h.link.link / "inside", "kept");
         },
         [](const LinkHome& h) { EXPECT_EQ(readFile(h.link.link / "inside"), "kept"); },
         [](const LinkHome& h) { return std::optional(CLILinkError::folder(h.link.link.string())); }},
        {"another Zumbrel's link, gone meanwhile",
         [](LinkHome& h) { h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel"); }, false,
         [](LinkHome& h) { fs::remove(h.link.link); },
         [](const LinkHome& h) { EXPECT_EQ(h.link.status(), CLILink::Status::linked()); },
         [](const LinkHome&) { return std::optional<CLILinkError>(); }},
        {"another Zumbrel's link, replaced by ours meanwhile",
         [](LinkHome& h) { h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel"); }, false,
         [](LinkHome& h) {
             fs::remove(h.link.link);
             fs::create_symlink(h.bundled, h.link.link);
         },
         [](const LinkHome& h) { EXPECT_EQ(h.link.status(), CLILink::Status::linked()); },
         [](const LinkHome&) { return std::optional<CLILinkError>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHome h;
        c.setUp(h);
        // The hook goes on a copy, so h.link, which the lambdas use for their own work, stays
        // without one.
        CLILink link = h.link;
        link.beforeRemoving = [&] { c.meanwhile(h); };
        const auto expected = c.error(h);
        if (expected) {
            EXPECT_EQ(linkErrorOf([&] { link.install(c.replacing); }), *expected);
        } else {
            EXPECT_NO_THROW(link.install(c.replacing));
        }
        c.check(h);
        // No temporary link and no backup stay behind.
        EXPECT_EQ(namesIn(h.bin), std::vector<std::string>{"zumbrel"});
    }
}

TEST(CLILinkRemove, RemovesOnlyZumbrelsLinks) {
    {
        LinkHome h;
        h.symlinkTo("../../../Applications/Zumbrel.app/Contents/Helpers/zumbrel");
        h.link.remove();
        EXPECT_EQ(h.link.status(), CLILink::Status::absent());
        EXPECT_TRUE(namesIn(h.bin).empty());
    }
    {
        LinkHome h;
        h.symlinkTo("/Applications/Other.app/Contents/Helpers/zumbrel");
        // Another Zumbrel's link may be removed too, although it doesn't lead to this app's
        // helper.
        h.link.remove();
        EXPECT_EQ(h.link.status(), CLILink::Status::absent());
    }
    {
        LinkHome h;
        h.link.remove();  // nothing there: no error, nothing made
        EXPECT_FALSE(fs::exists(h.bin));
    }
    {
        LinkHome h;
        h.symlinkTo("/opt/homebrew/bin/zumbrel");
        const auto error = linkErrorOf([&] { h.link.remove(); });
        EXPECT_EQ(error, CLILinkError::notOurs(h.link.link.string()));
        EXPECT_EQ(std::string(error.what()), h.link.link.string() + " isn't a link to Zumbrel, so it was left alone.");
        EXPECT_EQ(h.target(), "/opt/homebrew/bin/zumbrel");
    }
    {
        // Reaches this app's helper only through another link: linked, yet not a helper path.
        LinkHome h;
        fs::create_symlink(h.bundled, h.tmp / "via");
        h.symlinkTo((h.tmp / "via").string());
        ASSERT_EQ(h.link.status(), CLILink::Status::linked());
        // Being linked isn't enough here: remove also wants the link's own target to have the
        // shape of a helper path, and "via" doesn't. The link must survive with its text
        // unchanged.
        EXPECT_EQ(linkErrorOf([&] { h.link.remove(); }), CLILinkError::notOurs(h.link.link.string()));
        EXPECT_EQ(h.target(), (h.tmp / "via").string());
    }
}

TEST(CLILinkRemove, PutsBackWhatReplacedTheLinkMeanwhile) {
    LinkHome h;
    h.symlinkTo(h.bundled.string());
    CLILink link = h.link;
    // When remove reads the path it finds its own link, and by the time it acts a file has taken
    // the place. The file has to end up under its old name, with nothing else in the folder.
    link.beforeRemoving = [&] {
        fs::remove(h.link.link);
        writeFile(h.link.link, "someone else's\n");
    };
    EXPECT_EQ(linkErrorOf([&] { link.remove(); }), CLILinkError::notOurs(h.link.link.string()));
    EXPECT_EQ(readFile(h.link.link), "someone else's\n");
    EXPECT_EQ(namesIn(h.bin), std::vector<std::string>{"zumbrel"});

    // A folder that took the path is put back the same way, with the folder refusal.
    LinkHome g;
    // A second home is needed because the first now holds the file that was put back.
    g.symlinkTo(g.bundled.string());
    CLILink other = g.link;
    other.beforeRemoving = [&] {
        fs::remove(g.link.link);
        fs::create_directory(g.link.link);
    };
    EXPECT_EQ(linkErrorOf([&] { other.remove(); }), CLILinkError::folder(g.link.link.string()));
    EXPECT_EQ(g.link.status(), CLILink::Status::folder());
    EXPECT_EQ(namesIn(g.bin), std::vector<std::string>{"zumbrel"});
}

}  // namespace
}  // namespace zumbrel
