#pragma once

#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/platform/Error.hpp"
#include "core/projects/ProjectRef.hpp"
#include "core/scoring/Scorer.hpp"

namespace zumbrel {

// Why no account can be resolved for a launch. `what()` (and `description()`) is the sentence for
// the user; where the user can act it ends with the command-line helper's command to run. A
// caller that shows one line shows the text up to its first line break.
//
// Every text that comes from outside (ids, names, e-mails, reasons, paths) is shown cleaned of
// control characters; a path or id that holds any is never put into a command, and the sentence
// points to the settings instead.
class ResolutionError : public Error {
public:
    // How the failure is classed for the caller (the helper's exit status).
    enum class Kind { state, noEligible, usage };
    enum class Case {
        unknownProfile,
        wrongTool,
        notReady,
        notAllowed,
        toolOff,
        noAllowedProfile,
        drifted,
        identityUnreadable,
    };

    // No profile has the name given.
    static ResolutionError unknownProfile(std::string name);
    // The profile belongs to another tool than `expected`.
    static ResolutionError wrongTool(ProfileID id, Provider expected);
    // The profile is not active: still pending, or being removed.
    static ResolutionError notReady(ProfileID id, ProfileState state);
    // The projects in `blockers` do not allow the profile; `forceAdmits` says whether `--force`
    // would let it run.
    static ResolutionError notAllowed(ProfileID id, Provider provider, std::vector<ProjectRef> blockers,
                                      bool forceAdmits);
    // The tool is off in the projects in `blockers`.
    static ResolutionError toolOff(Provider provider, std::vector<ProjectRef> blockers);
    // None of the allowed accounts can be used; `excluded` says why each was left out.
    static ResolutionError noAllowedProfile(Provider provider, std::vector<ProjectRef> blockers,
                                            std::vector<Scorer::Exclusion> excluded);
    // The profile is signed into another account than its own, in a place that lists accounts.
    static ResolutionError drifted(ProfileID id, Account signedInAs, std::vector<ProjectRef> blockers);
    // The identity records could not be read where a project lists accounts.
    static ResolutionError identityUnreadable(std::string text);

    Case errorCase() const noexcept { return case_; }
    Kind kind() const noexcept;
    const std::string& description() const noexcept { return message(); }

    // unknownProfile: the name given; identityUnreadable: the read error's text.
    const std::string& text() const noexcept { return text_; }
    // wrongTool, notReady, notAllowed, drifted.
    const ProfileID& profileID() const noexcept { return profileID_; }
    // wrongTool: the expected tool; notAllowed, toolOff, noAllowedProfile: the tool.
    Provider provider() const noexcept { return provider_; }
    // notReady.
    ProfileState state() const noexcept { return state_; }
    // notAllowed, toolOff, noAllowedProfile, drifted.
    const std::vector<ProjectRef>& blockers() const noexcept { return blockers_; }
    // notAllowed.
    bool forceAdmits() const noexcept { return forceAdmits_; }
    // noAllowedProfile.
    const std::vector<Scorer::Exclusion>& excluded() const noexcept { return excluded_; }
    // drifted.
    const Account& signedInAs() const noexcept { return signedInAs_; }

    // Same case and payload.
    friend bool operator==(const ResolutionError& a, const ResolutionError& b) noexcept {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.profileID_ == b.profileID_ &&
               a.provider_ == b.provider_ && a.state_ == b.state_ && a.blockers_ == b.blockers_ &&
               a.forceAdmits_ == b.forceAdmits_ && a.excluded_ == b.excluded_ && a.signedInAs_ == b.signedInAs_;
    }

private:
    explicit ResolutionError(Case errorCase);
    // Sets the sentence from the payload; called once every payload field is set.
    ResolutionError& finish();
    std::string sentence() const;

    Case case_;
    std::string text_;
    ProfileID profileID_;
    Provider provider_ = Provider::claude;
    ProfileState state_ = ProfileState::active;
    std::vector<ProjectRef> blockers_;
    bool forceAdmits_ = false;
    std::vector<Scorer::Exclusion> excluded_;
    Account signedInAs_;
};

}  // namespace zumbrel
