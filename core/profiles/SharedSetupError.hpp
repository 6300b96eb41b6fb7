#pragma once

#include <string>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"

namespace zumbrel {

// A profile's folder could not be linked to the user's own tool setup. `what()` is the sentence
// shown to the user: "Couldn't link <profile id>'s <item> to your setup: <detail>".
class SharedSetupError : public Error {
public:
    enum class Kind { unexpected };

    // `item` is the setup item's name ("settings.json"), `detail` the failing file operation's
    // description.
    static SharedSetupError unexpected(ProfileID id, std::string item, std::string detail);

    Kind kind() const noexcept { return Kind::unexpected; }
    const ProfileID& profileID() const noexcept { return id_; }
    const std::string& item() const noexcept { return item_; }
    const std::string& detail() const noexcept { return detail_; }

    bool operator==(const SharedSetupError& other) const noexcept {
        return id_ == other.id_ && item_ == other.item_ && detail_ == other.detail_;
    }

private:
    SharedSetupError(ProfileID id, std::string item, std::string detail);

    ProfileID id_;
    std::string item_;
    std::string detail_;
};

}  // namespace zumbrel
