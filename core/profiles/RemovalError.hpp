#pragma once

#include <string>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"

namespace zumbrel {

// Why removing a profile stopped. `what()` is the sentence shown to the user.
class RemovalError : public Error {
public:
    enum class Kind { sessionActive, logoutFailed, trashFailed, notInZumbrel };

    // "<id> has a running session; quit it first."
    static RemovalError sessionActive(ProfileID id);
    // "Logging out of <id> failed; nothing was deleted. Try again, or log out manually and retry."
    static RemovalError logoutFailed(ProfileID id);
    // "<id> was logged out but its folder couldn't be moved to the Trash (<detail>). The profile is
    // kept." `detail` is the description of the move's failure.
    static RemovalError trashFailed(ProfileID id, std::string detail);
    // "<id>'s folder <path> isn't inside this Zumbrel home, so Zumbrel won't log it out or trash
    // it. Nothing was changed." `path` is the folder as the profile stores it.
    static RemovalError notInZumbrel(ProfileID id, std::string path);

    Kind kind() const noexcept { return kind_; }
    const ProfileID& profileID() const noexcept { return profileID_; }
    // The detail of trashFailed, the path of notInZumbrel; else empty.
    const std::string& text() const noexcept { return text_; }

    // Same case and equal payloads.
    friend bool operator==(const RemovalError& a, const RemovalError& b) noexcept {
        return a.kind_ == b.kind_ && a.profileID_ == b.profileID_ && a.text_ == b.text_;
    }

private:
    RemovalError(Kind kind, ProfileID id, std::string text, std::string message);

    Kind kind_;
    ProfileID profileID_;
    std::string text_;
};

}  // namespace zumbrel
