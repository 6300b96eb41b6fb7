#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/profiles/ProfileError.hpp"

namespace zumbrel {
namespace {

TEST(ProfileErrorSentence, EveryCaseWordForWord) {
    const ProfileID work("claude-work");
    const std::vector<std::pair<ProfileError, std::string>> cases = {
        {ProfileError::singleProfileOnly(Provider::antigravity, SystemWords(true)),
         "Antigravity stores its login in a single Keychain entry, so only one account per Mac user is supported. "
         "Adopt the existing login with `zumbrel profile adopt agy`."},
        {ProfileError::singleProfileOnly(Provider::antigravity, SystemWords(false)),
         "Antigravity stores its login in a single keyring entry, so only one account per user account is "
         "supported. Adopt the existing login with `zumbrel profile adopt agy`."},
        {ProfileError::unknownProfile("claude-x"), "No profile 'claude-x'. See `zumbrel profile ls`."},
        {ProfileError::unknownProfile(""), "No profile ''. See `zumbrel profile ls`."},
        {ProfileError::notPending(work), "claude-work is not pending."},
        {ProfileError::loginInProgress(work), "A login for claude-work is still running."},
        {ProfileError::hiddenProfile(work),
         "claude-work is hidden. Unhide it first (`zumbrel profile unhide claude-work`)."},
        {ProfileError::alreadyAdopted(Provider::antigravity, ProfileID("agy-main")),
         "Antigravity's default login is already adopted as agy-main."},
        {ProfileError::adoptOnlyAntigravity(Provider::codex),
         "Codex accounts get their own folder so /login elsewhere can't change them. Add it with "
         "`zumbrel profile add codex --name Work` (signs in once)."},
        {ProfileError::folderInUse("/h/profiles/claude/work"),
         "/h/profiles/claude/work already has files in it, so Zumbrel won't use it for a new account. Move them, "
         "or pick another name."},
        {ProfileError::linkedProfilesFolder("/h/profiles", "/elsewhere"),
         "/h/profiles is a link to /elsewhere. Zumbrel only adds accounts in its own folder, since it couldn't "
         "remove them through a link. Put the real folder back, or move the whole Zumbrel folder instead, then "
         "add again."},
        {ProfileError::logoutFailed(work),
         "Couldn't log claude-work out, so it's kept (pending) to try again: `zumbrel profile rm claude-work` "
         "once its tool works."},
    };
    for (const auto& [error, sentence] : cases) EXPECT_EQ(std::string(error.what()), sentence);
}

TEST(ProfileErrorSentence, OutsideTextCannotDriveTheTerminal) {
    const ProfileError error = ProfileError::linkedProfilesFolder("/h/pro\nfiles", "/x\x1b[2J");
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    EXPECT_EQ(std::string(error.what()).find('\x1b'), std::string::npos);
    // The payload keeps the text as it was.
    EXPECT_EQ(error.text(), "/h/pro\nfiles");
    EXPECT_EQ(error.target(), "/x\x1b[2J");
}

TEST(ProfileErrorEquality, SameCaseAndPayload) {
    EXPECT_EQ(ProfileError::notPending(ProfileID("claude-a")), ProfileError::notPending(ProfileID("claude-a")));
    EXPECT_FALSE(ProfileError::notPending(ProfileID("claude-a")) == ProfileError::notPending(ProfileID("claude-b")));
    EXPECT_FALSE(ProfileError::notPending(ProfileID("claude-a")) ==
                 ProfileError::loginInProgress(ProfileID("claude-a")));
    EXPECT_FALSE(ProfileError::linkedProfilesFolder("/a", "/b") == ProfileError::linkedProfilesFolder("/a", "/c"));
    EXPECT_FALSE(ProfileError::singleProfileOnly(Provider::claude) ==
                 ProfileError::singleProfileOnly(Provider::antigravity));
    EXPECT_EQ(ProfileError::alreadyAdopted(Provider::antigravity, ProfileID("agy-x")).kind(),
              ProfileError::Kind::alreadyAdopted);
}

}  // namespace
}  // namespace zumbrel
