#pragma once

#include <string>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"
#include "core/uninstall/UninstallBlock.hpp"
#include "core/uninstall/UninstallReport.hpp"

namespace zumbrel {

// Why an uninstall run refused to go on; `what()` is the sentence shown to the user.
class UninstallError : public Error {
public:
    enum class Kind { signOutFailed, blocked, notAZumbrelHome, planChanged };

    // "Signed out <ids>. " (when any), then "Couldn't sign out <id> (<reason>), …. Nothing else was
    // changed. Fix that and try again, or continue anyway."
    static UninstallError signOutFailed(std::vector<SignOutFailure> failures, std::vector<ProfileID> signedOut);
    // The blocks' sentences joined by one space, then " Nothing was changed."
    static UninstallError blocked(std::vector<UninstallBlock> blocks);
    // "<path> isn't a folder Zumbrel made (ZUMBREL_HOME may point somewhere else), so uninstall
    // changed nothing"
    static UninstallError notAZumbrelHome(std::string path);
    // "Zumbrel's accounts changed after the plan was shown. Nothing was changed: review the plan
    // again."
    static UninstallError planChanged();

    Kind kind() const noexcept { return kind_; }
    const std::vector<SignOutFailure>& failures() const noexcept { return failures_; }
    const std::vector<ProfileID>& signedOut() const noexcept { return signedOut_; }
    const std::vector<UninstallBlock>& blocks() const noexcept { return blocks_; }
    // The home folder of `notAZumbrelHome`; empty otherwise.
    const std::string& path() const noexcept { return path_; }

    bool operator==(const UninstallError& other) const {
        return kind_ == other.kind_ && failures_ == other.failures_ && signedOut_ == other.signedOut_ &&
               blocks_ == other.blocks_ && path_ == other.path_;
    }

private:
    UninstallError(Kind kind, std::string message);

    Kind kind_;
    std::vector<SignOutFailure> failures_;
    std::vector<ProfileID> signedOut_;
    std::vector<UninstallBlock> blocks_;
    std::string path_;
};

}  // namespace zumbrel
