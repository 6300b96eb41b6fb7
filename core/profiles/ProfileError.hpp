#pragma once

#include <optional>
#include <string>

#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

// Why an operation on a profile (creating, adopting, activating, discarding, hiding, pinning,
// renaming, removing, abandoning) or an account lock refused to go on. `what()` is the sentence
// shown to the user; several name the helper command that fixes the situation.
class ProfileError : public Error {
public:
    enum class Kind {
        singleProfileOnly,
        unknownProfile,
        notPending,
        loginInProgress,
        hiddenProfile,
        alreadyAdopted,
        adoptOnlyAntigravity,
        folderInUse,
        linkedProfilesFolder,
        logoutFailed,
    };

    // "<Tool> stores its login in a single Keychain entry, so only one account per Mac user is
    // supported. Adopt the existing login with `zumbrel profile adopt <tool>`.", in the words of
    // the system (a keyring entry, per user account).
    static ProfileError singleProfileOnly(Provider provider, SystemWords words = {});
    // "No profile '<text>'. See `zumbrel profile ls`." `text` is the id as it was asked for, which
    // need not be a valid id.
    static ProfileError unknownProfile(std::string text);
    // "<id> is not pending."
    static ProfileError notPending(ProfileID id);
    // "A login for <id> is still running."
    static ProfileError loginInProgress(ProfileID id);
    // "<id> is hidden. Unhide it first (`zumbrel profile unhide <id>`)."
    static ProfileError hiddenProfile(ProfileID id);
    // "<Tool>'s default login is already adopted as <id>."
    static ProfileError alreadyAdopted(Provider provider, ProfileID id);
    // "<Tool> accounts get their own folder so /login elsewhere can't change them. Add it with
    // `zumbrel profile add <tool> --name Work` (signs in once)."
    static ProfileError adoptOnlyAntigravity(Provider provider);
    // "<path> already has files in it, so Zumbrel won't use it for a new account. Move them, or
    // pick another name."
    static ProfileError folderInUse(std::string path);
    // "<path> is a link to <target>. Zumbrel only adds accounts in its own folder, since it
    // couldn't remove them through a link. Put the real folder back, or move the whole Zumbrel
    // folder instead, then add again."
    static ProfileError linkedProfilesFolder(std::string path, std::string target);
    // "Couldn't log <id> out, so it's kept (pending) to try again: `zumbrel profile rm <id>` once
    // its tool works."
    static ProfileError logoutFailed(ProfileID id);

    Kind kind() const noexcept { return kind_; }
    // The tool of singleProfileOnly, alreadyAdopted and adoptOnlyAntigravity.
    const std::optional<Provider>& provider() const noexcept { return provider_; }
    // The profile of notPending, loginInProgress, hiddenProfile, alreadyAdopted and logoutFailed.
    const std::optional<ProfileID>& profileID() const noexcept { return profileID_; }
    // The text of unknownProfile, the path of folderInUse and linkedProfilesFolder; else empty.
    const std::string& text() const noexcept { return text_; }
    // The link's target of linkedProfilesFolder; else empty.
    const std::string& target() const noexcept { return target_; }

    // Same case and equal payloads.
    friend bool operator==(const ProfileError& a, const ProfileError& b) noexcept {
        return a.kind_ == b.kind_ && a.provider_ == b.provider_ && a.profileID_ == b.profileID_ &&
               a.text_ == b.text_ && a.target_ == b.target_;
    }

private:
    ProfileError(Kind kind, std::string message);

    Kind kind_;
    std::optional<Provider> provider_;
    std::optional<ProfileID> profileID_;
    std::string text_;
    std::string target_;
};

}  // namespace zumbrel
