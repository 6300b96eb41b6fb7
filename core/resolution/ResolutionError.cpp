/*
 * Builds the errors of a failed resolution together with the sentence each one shows. A factory
 * sets the case, fills the payload fields that case uses and ends with `finish`, which renders the
 * message from them; the other fields keep their defaults. `sentence` picks the wording by case,
 * and the helpers before it turn blockers and ids into commands for the user. `kind` groups the
 * same cases into the three classes a caller tells apart.
 */
#include "core/resolution/ResolutionError.hpp"

#include <optional>

#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

// The shown names of the projects, joined by " and ".
std::string names(const std::vector<ProjectRef>& blockers) {
    std::string out;
    for (size_t i = 0; i < blockers.size(); ++i) {
        if (i > 0) out += " and ";
        out += blockers[i].shownName();
    }
    return out;
}

// One shell word for a command the user is to run; none when the text holds control characters,
// which the terminal would not show as they are.
std::optional<std::string> commandWord(std::string_view text) {
    if (!TerminalText::isClean(text)) return std::nullopt;
    return Shell::quote(text);
}

// One command line per blocker: "zumbrel project <cli> <verb> --path <path>". A project whose path
// can't be shown faithfully gets a pointer to the settings instead.
std::string commandLines(const std::vector<ProjectRef>& blockers, Provider provider, std::string_view verb) {
    std::string out;
    for (const auto& blocker : blockers) {
        // Each entry brings its own line break, so the list can be appended straight to a sentence
        // and the first line still reads well alone.
        out += "\n  ";
        if (auto path = commandWord(blocker.path)) {
            out += "zumbrel project " + std::string(provider::cliName(provider)) + " " + std::string(verb) +
                   " --path " + *path;
        } else {
            out += "(no command for " + TerminalText::clean(blocker.path) +
                   ": its path holds control characters; use Settings → Projects)";
        }
    }
    return out;
}

// "`zumbrel profile login <id>`", or none for an id that can't be put into a command.
std::optional<std::string> loginCommand(const ProfileID& id) {
    auto word = commandWord(id.rawValue);
    // The callers then leave the command out and end the sentence without it.
    if (!word) return std::nullopt;
    return "`zumbrel profile login " + *word + "`";
}

}  // namespace

// The base class starts with an empty message because the payload isn't there yet; `finish` fills
// it in.
ResolutionError::ResolutionError(Case errorCase) : Error(std::string()), case_(errorCase) {}

ResolutionError& ResolutionError::finish() {
    // Must come last in a factory: a payload field set after this would be missing from the
    // sentence.
    message_ = sentence();
    // The reference is to the factory's local object, so `return e.finish();` copies the error out
    // by value and nothing dangles.
    return *this;
}

ResolutionError ResolutionError::unknownProfile(std::string name) {
    ResolutionError e(Case::unknownProfile);
    e.text_ = std::move(name);
    return e.finish();
}

ResolutionError ResolutionError::wrongTool(ProfileID id, Provider expected) {
    ResolutionError e(Case::wrongTool);
    e.profileID_ = std::move(id);
    e.provider_ = expected;
    return e.finish();
}

ResolutionError ResolutionError::notReady(ProfileID id, ProfileState state) {
    ResolutionError e(Case::notReady);
    e.profileID_ = std::move(id);
    e.state_ = state;
    return e.finish();
}

ResolutionError ResolutionError::notAllowed(ProfileID id, Provider provider, std::vector<ProjectRef> blockers,
                                            bool forceAdmits) {
    ResolutionError e(Case::notAllowed);
    e.profileID_ = std::move(id);
    e.provider_ = provider;
    e.blockers_ = std::move(blockers);
    e.forceAdmits_ = forceAdmits;
    return e.finish();
}

ResolutionError ResolutionError::toolOff(Provider provider, std::vector<ProjectRef> blockers) {
    ResolutionError e(Case::toolOff);
    e.provider_ = provider;
    e.blockers_ = std::move(blockers);
    return e.finish();
}

ResolutionError ResolutionError::noAllowedProfile(Provider provider, std::vector<ProjectRef> blockers,
                                                  std::vector<Scorer::Exclusion> excluded) {
    ResolutionError e(Case::noAllowedProfile);
    e.provider_ = provider;
    e.blockers_ = std::move(blockers);
    e.excluded_ = std::move(excluded);
    return e.finish();
}

ResolutionError ResolutionError::drifted(ProfileID id, Account signedInAs, std::vector<ProjectRef> blockers) {
    ResolutionError e(Case::drifted);
    e.profileID_ = std::move(id);
    e.signedInAs_ = std::move(signedInAs);
    e.blockers_ = std::move(blockers);
    return e.finish();
}

ResolutionError ResolutionError::identityUnreadable(std::string text) {
    ResolutionError e(Case::identityUnreadable);
    e.text_ = std::move(text);
    return e.finish();
}

ResolutionError::Kind ResolutionError::kind() const noexcept {
    // There is no `default`, so compilers that warn about unhandled enumerators point here when a
    // `Case` is added. The return after the switch covers values outside the enum.
    switch (case_) {
    // In `ProfileResolver` both of these arise only when no account was named explicitly.
    case Case::toolOff:
    case Case::noAllowedProfile: return Kind::noEligible;
    case Case::identityUnreadable: return Kind::state;
    case Case::unknownProfile:
    case Case::wrongTool:
    case Case::notReady:
    case Case::notAllowed:
    case Case::drifted: return Kind::usage;
    }
    return Kind::usage;
}

std::string ResolutionError::sentence() const {
    // Built for every case. Where a case has no profile or tool, these come from the default
    // fields and must not be used in its sentence.
    const std::string id = TerminalText::clean(profileID_.rawValue);
    const std::string tool(provider::displayName(provider_));
    switch (case_) {
    case Case::unknownProfile:
        return ProfileSentences::unknownProfile(text_);
    case Case::wrongTool:
        return ProfileSentences::wrongTool(profileID_, provider_);
    case Case::notReady:
        // Any state other than pending gets the removal sentence, so `notReady` must not be given
        // an active profile. The resolver throws it only for a state that isn't active.
        if (state_ == ProfileState::pending) {
            const auto login = loginCommand(profileID_);
            return id + " isn't logged in yet" + (login ? ": " + *login : std::string()) + ".";
        }
        return id + " is being removed.";
    case Case::notAllowed:
        // When `forceAdmits_` is false the `--force` advice is left out, because following it
        // would only lead to the `drifted` error.
        return id + " isn't allowed in " + names(blockers_) + "." +
               (forceAdmits_ ? " Use `--force` to launch it anyway, or change the list:" : " Change the list:") +
               commandLines(blockers_, provider_, "only …");
    case Case::toolOff:
        return tool + " is off in " + names(blockers_) + " (Settings → Projects, or:" +
               commandLines(blockers_, provider_, "all") + ")";
    case Case::noAllowedProfile: {
        // The first line is a full sentence without the reasons, for callers that cut the text at
        // the line break.
        std::string text = "No allowed " + tool + " account is usable in " + names(blockers_) + ".";
        // The resolver has already cleaned its reasons; cleaning again here covers errors built
        // from other lists.
        for (const auto& exclusion : excluded_) {
            text += "\n  " + TerminalText::clean(exclusion.profileID.rawValue) + ": " +
                    TerminalText::clean(exclusion.reason);
        }
        return text + "\nUse `--force` to choose from every account, or change the list:" +
               commandLines(blockers_, provider_, "only …");
    }
    case Case::drifted: {
        // For an id that can't go into a command the sentence simply ends "Log in again."
        const auto login = loginCommand(profileID_);
        return id + " is signed into " + TerminalText::clean(signedInAs_.email) +
               ", not its own account, so it can't be used in " + names(blockers_) + ". Log in again" +
               (login ? ": " + *login : std::string()) + ".";
    }
    case Case::identityUnreadable:
        return "Couldn't read which account each profile is signed into (" + TerminalText::clean(text_) +
               "), and a project limits the accounts here.";
    }
    return {};
}

}  // namespace zumbrel
