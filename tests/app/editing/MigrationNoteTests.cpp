/*
 * Checks the note shown for a profile that uses a tool's default login. Each case hands
 * migrationNote one profile and the list to search, then compares title and detail as a whole. The
 * title names another profile of the same account when the list has one; otherwise it says which
 * default login is read. A last test covers ids that carry control characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/editing/MigrationNote.hpp"

namespace zumbrel {
namespace {

// The slug also serves as the name, and the home is the default login. Tool and slug give the id
// that the titles show, so claude with "default" reads as "claude-default".
Profile profile(Provider tool, const std::string& slug, std::optional<Account> account) {
    Profile made = Profile::make(tool, slug, slug, ProfileHome::makeDefault(), ProfileState::active, false, Time{});
    made.account = std::move(account);
    return made;
}

const std::string sameDetail =
    "It reads Claude's default login, so /login in a plain session changes it. Remove it here; your default login is "
    "unchanged.";
const std::string ownDetail =
    "/login in a plain session changes which account it is. Remove it here (your default login is unchanged), then + "
    "Add Profile to keep that account in its own folder.";

TEST(MigrationNote, NamesTheFirstProfileOfTheSameAccountElseSaysWhatTheDefaultLoginMeans) {
    const Account ann("ann@example.com", std::nullopt);
    const Account annUpper("ANN@Example.com", std::nullopt);
    const Account annAtAcme("ann@example.com", "acme");
    const Account annAtBeta("ann@example.com", "beta");
    const Account bob("bob@example.com", std::nullopt);
    // The list may contain the subject itself, which must not count as its own match.
    struct Case {
        const char* what;
        Profile subject;
        std::vector<Profile> among;
        MigrationNote expected;
    };
    // Here "home" is bob and the subject is skipped, so "work" is named: its e-mail differs only
    // in letter case. "later" matches exactly but comes after it.
    const Profile subject = profile(Provider::claude, "default", ann);
    const std::vector<Case> cases = {
        {"the e-mail in another letter case; the first such profile is named",
         subject,
         {profile(Provider::claude, "home", bob), subject, profile(Provider::claude, "work", annUpper),
          profile(Provider::claude, "later", ann)},
         {"claude-default is the same account as claude-work", sameDetail}},
        {"an organization known on one side only still matches",
         subject,
         {profile(Provider::claude, "work", annAtAcme)},
         {"claude-default is the same account as claude-work", sameDetail}},
        {"known organizations that differ don't match",
         profile(Provider::claude, "default", annAtAcme),
         {profile(Provider::claude, "work", annAtBeta)},
         {"claude-default reads Claude's default login", ownDetail}},
        {"the only profile of its account (itself among them)",
         subject,
         {subject, profile(Provider::claude, "home", bob), profile(Provider::claude, "none", std::nullopt)},
         {"claude-default reads Claude's default login", ownDetail}},
        {"no recorded account",
         profile(Provider::codex, "default", std::nullopt),
         {profile(Provider::codex, "work", std::nullopt), profile(Provider::codex, "home", ann)},
         {"codex-default reads Codex's default login", ownDetail}},
        {"the other tool's wording",
         profile(Provider::codex, "default", ann),
         {profile(Provider::codex, "work", ann)},
         {"codex-default is the same account as codex-work",
          "It reads Codex's default login, so /login in a plain session changes it. Remove it here; your default "
          "login is unchanged."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what);
        EXPECT_EQ(migrationNote(c.subject, c.among), c.expected);
    }
}

// With no account and an empty list the default-login title is used. The newline becomes one "?",
// and the rest of the id stays.
TEST(MigrationNote, AnIdReadFromTheFileIsShownWithoutItsControlCharacters) {
    Profile odd = profile(Provider::claude, "default", std::nullopt);
    odd.id = ProfileID("claude-x\nrm");
    EXPECT_EQ(migrationNote(odd, {}).title, "claude-x?rm reads Claude's default login");
}

}  // namespace
}  // namespace zumbrel
