/*
 * Checks how a profile's folder comes to share the user's own tool setup through symbolic links,
 * with real files in a temporary folder. The tests fill a default folder such as .claude or
 * .codex, call link on a profile, and compare the folder's whole listing with the expected one, so
 * leftovers show up as well as missing links. isLinked is asked before and after link, as its
 * answer must follow changes in the default folder. The later tests cover the text scan that
 * decides whether a Codex config may be shared, and the argument that points Claude at the user's
 * MCP servers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ToolFolders.hpp"
#include "core/profiles/SharedSetup.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every item of a folder, not recursing: "dir", "link:<target>" or "file:<bytes>".
std::map<std::string, std::string> listing(const fs::path& folder) {
    // The map sorts by name, so listings compare equal whatever order the directory iterator
    // gives.
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Links must be tested first: is_directory follows them, so a link to a folder such as
        // skills would otherwise be listed as "dir", and a dangling one would reach readFile.
        if (entry.is_symlink()) items[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) items[name] = "dir";
        else items[name] = "file:" + readFile(entry.path());
    }
    return items;
}

// The members build on one another in declaration order: dir gives realHome, and both give paths
// and setup. No folder is prepared here, so a test creates what it needs and can also check that
// link created nothing.
class SharedSetupTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path realHome = dir / "user";
    ZumbrelPaths paths{dir / "home", RealUser{realHome, "/bin/sh", "tester"}};
    SharedSetup setup{paths, realHome};

    fs::path folder(Provider provider) const {
        return paths.profiles() / std::string(provider::rawValue(provider)) / "work";
    }
    Profile profile(Provider provider) const {
        return Profile::make(provider, "work", "Work", ProfileHome::makePath(folder(provider).string()),
                             ProfileState::active, false, Time{});
    }
    // Gives the form listing uses for a link. The target is compared as stored text, not resolved,
    // so a link has to name the default item by this exact path.
    std::string link(const fs::path& target) const { return "link:" + target.string(); }
};

TEST_F(SharedSetupTest, LinksTheDefaultItemsAndMovesTheProfilesOwnAside) {
    const fs::path claude = realHome / ".claude";
    writeFile(claude / "settings.json", "{\"theme\":\"dark\"}");
    writeFile(claude / "CLAUDE.md", "# me");
    fs::create_directories(claude / "skills");
    fs::create_symlink(dir / "gone", claude / "hooks");  // dangling, still an item

    const fs::path f = folder(Provider::claude);
    writeFile(f / "settings.json", "own");
    fs::create_symlink(dir / "taken", f / "settings.json.before-shared");  // dangling, still taken
    writeFile(f / "CLAUDE.md", "own notes");
    fs::create_symlink(dir / "old-skills", f / "skills");  // a link elsewhere is replaced, not kept
    writeFile(f / "agents" / "mine.md", "mine");            // no default agents: left alone
    writeFile(f / ".claude.json", "{}");

    // Default items exist but the profile has its own files or nothing in their place, so it is
    // not linked yet.
    EXPECT_FALSE(setup.isLinked(profile(Provider::claude)));
    setup.link(profile(Provider::claude));

    // For settings.json the first backup name is held by a dangling link, so "own" lands in
    // settings.json.before-shared-2. A check that follows links would see that name as free and
    // lose the link. The old skills link held no content of the profile's own and leaves no
    // backup.
    EXPECT_EQ(listing(f), (std::map<std::string, std::string>{
                              {".claude.json", "file:{}"},
                              {"CLAUDE.md", link(claude / "CLAUDE.md")},
                              {"CLAUDE.md.before-shared", "file:own notes"},
                              {"agents", "dir"},
                              {"hooks", link(claude / "hooks")},
                              {"settings.json", link(claude / "settings.json")},
                              {"settings.json.before-shared", link(dir / "taken")},
                              {"settings.json.before-shared-2", "file:own"},
                              {"skills", link(claude / "skills")},
                          }));
    // The user's file must survive: writing through a link instead of replacing the profile's item
    // would change it.
    EXPECT_EQ(readFile(claude / "settings.json"), "{\"theme\":\"dark\"}");
    EXPECT_TRUE(setup.isLinked(profile(Provider::claude)));
    EXPECT_TRUE(fs::exists(paths.state() / "shared-setup.lock"));

    // Links already in place must be recognised. Otherwise a second run would move them aside and
    // add entries such as CLAUDE.md.before-shared-2.
    const auto before = listing(f);
    setup.link(profile(Provider::claude));
    EXPECT_EQ(listing(f), before) << "a second run changes nothing";

    // A new default item makes the profile unlinked until the next run.
    writeFile(claude / "keybindings.json", "[]");
    EXPECT_FALSE(setup.isLinked(profile(Provider::claude)));
}

TEST_F(SharedSetupTest, LinksOnlyZumbrelsOwnFolders) {
    const fs::path claude = realHome / ".claude";
    writeFile(claude / "settings.json", "mine");
    const Profile cases[] = {
        Profile::make(Provider::claude, "main", "Main", ProfileHome::makeDefault(), ProfileState::active, false,
                      Time{}),
        // The tool's default folder as a profile's folder: linking it would replace the user's
        // settings with links to themselves.
        Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath(claude.string()), ProfileState::active,
                      false, Time{}),
        profile(Provider::antigravity),
    };
    // Unsuitable profiles are passed over without an error. The default folder is listed after
    // each case, so a change made by one is reported under that profile's id.
    for (const auto& p : cases) {
        EXPECT_NO_THROW(setup.link(p)) << p.id;
        EXPECT_EQ(listing(claude), (std::map<std::string, std::string>{{"settings.json", "file:mine"}})) << p.id;
    }
    EXPECT_FALSE(fs::exists(paths.state())) << "no lock taken";
    // A profile that can't be linked answers false, unlike one that merely has nothing to link,
    // which answers true.
    EXPECT_FALSE(setup.isLinked(cases[0]));
    EXPECT_FALSE(setup.isLinked(cases[2]));
}

TEST_F(SharedSetupTest, WithNothingInTheDefaultFolderAProfileIsLinked) {
    fs::create_directories(folder(Provider::claude));
    EXPECT_TRUE(setup.isLinked(profile(Provider::claude)));
    writeFile(folder(Provider::codex) / "config.toml", "own");
    setup.link(profile(Provider::codex));
    EXPECT_EQ(readFile(folder(Provider::codex) / "config.toml"), "own");
    // The list names what may be shared, not what exists: a missing default config.toml does not
    // take that name off it.
    EXPECT_EQ(setup.sharedItems(Provider::codex), provider::setupItems(Provider::codex));
    EXPECT_TRUE(setup.isLinked(profile(Provider::codex)));
}

TEST_F(SharedSetupTest, ACodexConfigThatKeepsCredentialsInTheKeyringIsNotShared) {
    const fs::path codex = realHome / ".codex";
    writeFile(codex / "config.toml", "model = \"o3\"\ncli_auth_credentials_store = \"keyring\"\n");
    writeFile(codex / "AGENTS.md", "agents");
    writeFile(codex / "hooks.json", "{}");
    const fs::path f = folder(Provider::codex);
    writeFile(f / "config.toml", "own");

    // Only config.toml drops out. prompts, rules and skills stay listed though the default folder
    // lacks them, and link then makes no links for them.
    EXPECT_EQ(setup.sharedItems(Provider::codex),
              (std::vector<std::string>{"hooks.json", "AGENTS.md", "prompts", "rules", "skills"}));
    setup.link(profile(Provider::codex));
    EXPECT_EQ(listing(f), (std::map<std::string, std::string>{
                              {"AGENTS.md", link(codex / "AGENTS.md")},
                              {"config.toml", "file:own"},
                              {"hooks.json", link(codex / "hooks.json")},
                          }));
    // The profile's own config.toml doesn't count against it, since only shareable items are
    // compared.
    EXPECT_TRUE(setup.isLinked(profile(Provider::codex)));
}

TEST_F(SharedSetupTest, AConfigLinkedEarlierGoesBackToTheProfilesOwn) {
    const fs::path codex = realHome / ".codex";
    const fs::path f = folder(Provider::codex);
    writeFile(codex / "config.toml", "model = \"o3\"\n");

    // Linked while the default was shareable; the profile's own went aside.
    writeFile(f / "config.toml", "own");
    setup.link(profile(Provider::codex));
    EXPECT_EQ(fs::read_symlink(f / "config.toml"), codex / "config.toml");
    EXPECT_EQ(readFile(f / "config.toml.before-shared"), "own");

    // The default starts keeping credentials in the keyring: the profile gets its own back.
    writeFile(codex / "config.toml", "cli_auth_credentials_store = 'keyring'\n");
    // The link itself hasn't changed, but its target may no longer be shared, so a leftover link
    // to it makes the profile unlinked.
    EXPECT_FALSE(setup.isLinked(profile(Provider::codex)));
    setup.link(profile(Provider::codex));
    // The single entry shows that config.toml.before-shared was moved back, not copied.
    EXPECT_EQ(listing(f), (std::map<std::string, std::string>{{"config.toml", "file:own"}}));
    EXPECT_TRUE(setup.isLinked(profile(Provider::codex)));

    // Without a file of its own to go back to, it gets one that keeps its credentials in its folder.
    fs::remove(f / "config.toml");
    fs::create_symlink(codex / "config.toml", f / "config.toml");
    setup.link(profile(Provider::codex));
    EXPECT_EQ(readFile(f / "config.toml"), "cli_auth_credentials_store = \"file\"\n");
    // readFile follows links, so the text above would also match if the default config had been
    // overwritten through the link. This check rules that out.
    EXPECT_FALSE(fs::is_symlink(f / "config.toml"));
    EXPECT_EQ(listing(f).size(), 1u) << "no temporary file left";

    // A default that isn't text is not shared either.
    writeFile(codex / "config.toml", std::string("model = \"\xff\"\n"));
    EXPECT_EQ(setup.sharedItems(Provider::codex).front(), "hooks.json");
}

TEST_F(SharedSetupTest, AFailureNamesTheProfileAndTheItem) {
    writeFile(realHome / ".claude" / "settings.json", "{}");
    // The profile's folder is a file, so nothing can be linked into it.
    writeFile(folder(Provider::claude), "not a folder");
    // A try block is used because the error's fields are checked, not just its type. The detail
    // carries the system's text for a path that runs through a regular file.
    try {
        setup.link(profile(Provider::claude));
        FAIL() << "linked into a file";
    } catch (const SharedSetupError& e) {
        EXPECT_EQ(e.profileID(), ProfileID("claude-work"));
        EXPECT_EQ(e.item(), "settings.json");
        EXPECT_EQ(std::string(e.what()), "Couldn't link claude-work's settings.json to your setup: " + e.detail());
        EXPECT_NE(e.detail().find("Not a directory"), std::string::npos) << e.detail();
    }
    // The obstructing file must not be removed to make room for a folder.
    EXPECT_EQ(readFile(folder(Provider::claude)), "not a folder");
}

TEST(SharedSetupText, FindsOnlyTheTopLevelQuotedCredentialStore) {
    // An empty quoted value gives an empty string, while an unquoted value or a missing key gives
    // none. A key below a table header such as [profiles.x] belongs to that table and is not
    // found. Key text inside a multi-line string is part of a value, so the search goes on to the
    // real key after it.
    const struct {
        const char* toml;
        std::optional<std::string> store;
    } cases[] = {
        {"cli_auth_credentials_store = \"keyring\"", "keyring"},
        {"  'cli_auth_credentials_store'\t=\t'file'  # here", "file"},
        {"\"cli_auth_credentials_store\"=\"auto\"", "auto"},
        {"cli_auth_credentials_store = \"\"", ""},
        {"cli_auth_credentials_store = keyring", std::nullopt},
        {"model = \"o3\"\n[profiles.x]\ncli_auth_credentials_store = \"keyring\"", std::nullopt},
        {"# cli_auth_credentials_store = \"keyring\"", std::nullopt},
        {"notes = \"\"\"\ncli_auth_credentials_store = \"keyring\"\n\"\"\"", std::nullopt},
        {"notes = '''\ncli_auth_credentials_store = 'keyring'\n'''\ncli_auth_credentials_store = 'file'", "file"},
        {"title = \"a # not a comment\"\ncli_auth_credentials_store = \"keyring\"", "keyring"},
        {"x = \"\\\"\"\r\ncli_auth_credentials_store = \"keyring\"\r\n", "keyring"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedSetup::credentialStore(c.toml), c.store) << c.toml;
}

TEST(SharedSetupText, DropsCommentsAndMultiLineStringsButKeepsLines) {
    // Single-line strings stay whole, even with a # in them; only multi-line ones shrink to an
    // empty pair of quotes. Their line breaks are kept ahead of that pair: the three lines of the
    // second case stay three, with the quotes on the line where the string ended.
    const struct {
        const char* toml;
        const char* cleaned;
    } cases[] = {
        {"a = 1 # note\nb = 2", "a = 1 \nb = 2"},
        {"s = \"\"\"one\ntwo\"\"\"\nc = 3", "s = \n\"\"\nc = 3"},
        {"s = \"\"\"a\\\"\"\"\"", "s = \"\""},  // an escaped quote does not end it
        {"s = 'it''s' # x", "s = 'it''s' "},
        {"s = \"#\" # x", "s = \"#\" "},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedSetup::withoutStringsAndComments(c.toml), c.cleaned) << c.toml;
}

TEST_F(SharedSetupTest, PointsClaudeAtTheDefaultMCPServersUnlessTheArgumentsDo) {
    const fs::path file = realHome / ".claude.json";
    // The result holds only the argument to add, not those passed in, and joins option and path in
    // one element.
    const std::vector<std::string> added = {"--mcp-config=" + file.string()};
    EXPECT_TRUE(setup.mcpArguments({}).empty()) << "no file";

    // An empty mcpServers object is enough; the servers themselves are not counted.
    writeFile(file, "{\"mcpServers\": {}}");
    EXPECT_EQ(setup.mcpArguments({"--resume"}), added);
    // Arguments that already choose MCP servers win, and nothing is added. "--mcp-configs" shows
    // that beginning with --mcp-config is enough.
    for (const char* own : {"--strict-mcp-config", "--mcp-config", "--mcp-config=x.json", "--mcp-configs"})
        EXPECT_TRUE(setup.mcpArguments({"-p", own}).empty()) << own;

    // A wrong type, a missing key, a root that isn't an object and text that isn't JSON all give
    // no argument instead of an error.
    for (const char* text : {"{\"mcpServers\": []}", "{}", "[]", "not json"}) {
        writeFile(file, text);
        EXPECT_TRUE(setup.mcpArguments({}).empty()) << text;
    }
}

}  // namespace
}  // namespace zumbrel
