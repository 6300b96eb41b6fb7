/*
 * Checks how the environment for starting a tool is derived from a profile, by comparing plain
 * maps and lists without starting a process. The provider and the home of the profile give a set
 * of changes, with names to set and names to remove. Applying them to a base environment removes
 * first and sets second, so a name in both groups ends up set. Independently of the profile, the
 * folder of the tool's executable is moved to the front of PATH.
 */
#include <gtest/gtest.h>

#include "core/process/EnvPolicy.hpp"

namespace zumbrel {
namespace {

using Env = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

// The name, state and other arguments stay fixed, so two results can differ only through the
// provider and the home.
Profile profileOf(Provider provider, ProfileHome home) {
    return Profile::make(provider, "work", "Work", std::move(home), ProfileState::active, false, Time{});
}

TEST(EnvironmentChanges, UnsetIsSortedWithoutDuplicatesAndWithoutNamesThatAreSet) {
    // B and D are dropped from the second list because they are set. Sorting what is left and
    // removing repeats turns C, A, C, E, A into A, C, E.
    const EnvironmentChanges changes({{"B", "1"}, {"D", "2"}}, {"C", "B", "A", "C", "D", "E", "A"});
    EXPECT_EQ(changes.unset, (Names{"A", "C", "E"}));
    EXPECT_EQ(changes.set, (Env{{"B", "1"}, {"D", "2"}}));
    // Equality and hash see the cleaned-up form, so the order in which a caller lists the names
    // has no effect.
    EXPECT_EQ(changes, EnvironmentChanges({{"D", "2"}, {"B", "1"}}, {"E", "C", "A"}));
    EXPECT_EQ(std::hash<EnvironmentChanges>{}(changes),
              std::hash<EnvironmentChanges>{}(EnvironmentChanges({{"D", "2"}, {"B", "1"}}, {"E", "C", "A"})));
}

TEST(EnvPolicy, ChangesPerToolAndHome) {
    // Kept in sorted order because it is compared element by element with the sorted unset list. A
    // new name must go in at its sorted place.
    const Names claudeNames = {"ANTHROPIC_API_KEY",        "ANTHROPIC_AUTH_TOKEN",    "ANTHROPIC_BASE_URL",
                               "ANTHROPIC_IDENTITY_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK",
                               "CLAUDE_CODE_USE_FOUNDRY",  "CLAUDE_CODE_USE_GATEWAY", "CLAUDE_CODE_USE_MANTLE",
                               "CLAUDE_CODE_USE_VERTEX"};
    // With the default home the folder variable has to be removed, not just left unset: a value
    // inherited from the base environment would otherwise still point the tool at another folder.
    Names claudeDefault = claudeNames;
    claudeDefault.push_back("CLAUDE_CONFIG_DIR");  // sorts after every CLAUDE_CODE_ name
    struct Case {
        Provider provider;
        ProfileHome home;
        std::string realHome;
        Env set;
        Names unset;
    };
    // A profile path is passed on exactly as given, with its trailing slash. The real home loses
    // its trailing slash, so "/home/ann/" becomes "/home/ann", while "/" stays as it is. The last
    // two cases get HOME from the real home whichever profile home they have.
    const Case cases[] = {
        {Provider::claude, ProfileHome::makePath("/z/profiles/claude-work/"), "/home/ann",
         {{"CLAUDE_CONFIG_DIR", "/z/profiles/claude-work/"}}, claudeNames},
        {Provider::claude, ProfileHome::makeDefault(), "/home/ann", {}, claudeDefault},
        {Provider::codex, ProfileHome::makePath("/z/profiles/codex-work"), "/home/ann",
         {{"CODEX_HOME", "/z/profiles/codex-work"}},
         {"CODEX_ACCESS_TOKEN", "CODEX_API_KEY", "OPENAI_API_KEY", "OPENAI_BASE_URL"}},
        {Provider::codex, ProfileHome::makeDefault(), "/home/ann", {},
         {"CODEX_ACCESS_TOKEN", "CODEX_API_KEY", "CODEX_HOME", "OPENAI_API_KEY", "OPENAI_BASE_URL"}},
        {Provider::antigravity, ProfileHome::makeDefault(), "/home/ann/", {{"HOME", "/home/ann"}},
         {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
        {Provider::antigravity, ProfileHome::makePath("/z/profiles/agy-work"), "/", {{"HOME", "/"}},
         {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
    };
    for (const auto& c : cases) {
        const auto profile = profileOf(c.provider, c.home);
        SCOPED_TRACE(profile.id.rawValue + (c.home.isDefault() ? " default" : " folder"));
        const auto changes = EnvPolicy::changes(profile, c.realHome);
        EXPECT_EQ(changes.set, c.set);
        EXPECT_EQ(changes.unset, c.unset);
    }
}

TEST(EnvPolicy, ProfileVariables) {
    EXPECT_EQ(EnvPolicy::profileVariable(Provider::claude), "CLAUDE_CONFIG_DIR");
    EXPECT_EQ(EnvPolicy::profileVariable(Provider::codex), "CODEX_HOME");
    EXPECT_EQ(EnvPolicy::profileVariable(Provider::antigravity), std::nullopt);
    // This list keeps its own order; sorting happens only when the changes are built. CODEX_HOME
    // is not in it, because whether that name is removed depends on the home.
    EXPECT_EQ(EnvPolicy::scrubbedNames(Provider::codex),
              (Names{"OPENAI_API_KEY", "CODEX_API_KEY", "CODEX_ACCESS_TOKEN", "OPENAI_BASE_URL"}));
}

TEST(EnvPolicy, EnvironmentRemovesThenSetsAndKeepsTheRest) {
    // Holds names of more than one tool, so the results also show that another provider's key is
    // left alone.
    const Env base = {{"ANTHROPIC_API_KEY", "sk-ant"},
                      {"CLAUDE_CONFIG_DIR", "/elsewhere"},
                      {"CLAUDE_CODE_USE_BEDROCK", "1"},
                      {"OPENAI_API_KEY", "sk-openai"},
                      {"HOME", "/home/ann"},
                      {"LANG", "C.UTF-8"}};

    EXPECT_EQ(EnvPolicy::environment(profileOf(Provider::claude, ProfileHome::makePath("/z/claude-work")), base,
                                     "/home/ann"),
              (Env{{"CLAUDE_CONFIG_DIR", "/z/claude-work"},
                   {"OPENAI_API_KEY", "sk-openai"},
                   {"HOME", "/home/ann"},
                   {"LANG", "C.UTF-8"}}));
    // The default home removes "/elsewhere" and puts nothing in its place.
    EXPECT_EQ(EnvPolicy::environment(profileOf(Provider::claude, ProfileHome::makeDefault()), base, "/home/ann"),
              (Env{{"OPENAI_API_KEY", "sk-openai"}, {"HOME", "/home/ann"}, {"LANG", "C.UTF-8"}}));

    Env codexBase = base;
    codexBase["CODEX_HOME"] = "/other";
    codexBase["CODEX_API_KEY"] = "sk-codex";
    const auto codex = EnvPolicy::environment(profileOf(Provider::codex, ProfileHome::makeDefault()), codexBase, "/");
    EXPECT_FALSE(codex.contains("CODEX_HOME"));
    EXPECT_FALSE(codex.contains("OPENAI_API_KEY"));
    EXPECT_FALSE(codex.contains("CODEX_API_KEY"));
    EXPECT_EQ(codex.at("ANTHROPIC_API_KEY"), "sk-ant");

    Env agyBase = base;
    // The inherited HOME must lose against the real home passed as the last argument.
    agyBase["HOME"] = "/tmp/sandbox-home";
    agyBase["GOOGLE_API_KEY"] = "g";
    const auto agy =
        EnvPolicy::environment(profileOf(Provider::antigravity, ProfileHome::makeDefault()), agyBase, "/home/ann");
    EXPECT_EQ(agy.at("HOME"), "/home/ann");
    EXPECT_FALSE(agy.contains("GOOGLE_API_KEY"));

    // A name both removed and set ends up set.
    EXPECT_EQ(EnvPolicy::apply(EnvironmentChanges({{"X", "new"}}, {"X", "Y"}), {{"X", "old"}, {"Y", "y"}}),
              (Env{{"X", "new"}}));
}

TEST(EnvPolicy, ToolFolder) {
    EXPECT_EQ(EnvPolicy::toolFolder("/usr/local/bin/claude"), "/usr/local/bin");
    // Cutting at the last slash would leave an empty string here, so the root is kept as "/".
    EXPECT_EQ(EnvPolicy::toolFolder("/claude"), "/");
    EXPECT_EQ(EnvPolicy::toolFolder("/opt/tools//codex"), "/opt/tools");
}

TEST(EnvPolicy, ToolFirstPutsTheToolsFolderOnPathOnceAndFirst) {
    // Entries are compared as text, so "/opt/homebrew/bin/" counts as another folder and stays.
    // Empty entries survive because they mean the current directory in PATH: "" is one empty entry
    // and gives "/opt/homebrew/bin:", whereas a missing PATH gives the folder alone, with no
    // colon.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/usr/bin:/opt/homebrew/bin::/bin", "/opt/homebrew/bin:/usr/bin::/bin"},
        {std::nullopt, "/opt/homebrew/bin"},
        {"", "/opt/homebrew/bin:"},
        {"/opt/homebrew/bin", "/opt/homebrew/bin"},
        {"/opt/homebrew/bin:/usr/bin:/opt/homebrew/bin", "/opt/homebrew/bin:/usr/bin"},
        {":/usr/bin:", "/opt/homebrew/bin::/usr/bin:"},
        {"/opt/homebrew/bin/:/usr/bin", "/opt/homebrew/bin:/opt/homebrew/bin/:/usr/bin"},
    };
    for (const auto& [path, expected] : cases) {
        Env environment = {{"LANG", "C"}};
        if (path) environment["PATH"] = *path;
        const auto result = EnvPolicy::toolFirst(environment, "/opt/homebrew/bin/claude");
        EXPECT_EQ(result.at("PATH"), expected) << path.value_or("<none>");
        EXPECT_EQ(result.at("LANG"), "C");
    }
    // The root as tool folder follows the same rule: the later "/" is taken out and put in front.
    EXPECT_EQ(EnvPolicy::toolFirst({{"PATH", "/usr/bin:/"}}, "/agy").at("PATH"), "/:/usr/bin");
}

}  // namespace
}  // namespace zumbrel
