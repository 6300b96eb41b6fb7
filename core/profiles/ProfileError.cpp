/*
 * Builds the errors that refuse work on a profile. Each static factory first composes the whole
 * sentence and hands it with its kind to the private constructor, then fills the payload fields
 * that belong to that kind and leaves the rest empty. Ids, paths and link targets put into
 * sentences here pass through the cleaning helper, while the payload keeps the value as the caller
 * gave it. Equality compares kind and payload, not the message.
 */
#include "core/profiles/ProfileError.hpp"

#include <utility>

#include "core/model/Profile.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

// Returns an owning string, so a factory can begin a chain of + with it.
std::string toolName(Provider provider) {
    return std::string(provider::displayName(provider));
}

std::string commandName(Provider provider) {
    return std::string(provider::cliName(provider));
}

// Ids, paths and link targets come from outside (arguments, files, the file system); a control
// character in one must not break the sentence or drive a terminal.
std::string shown(std::string_view text) {
    return TerminalText::clean(text);
}

}  // namespace

ProfileError::ProfileError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

ProfileError ProfileError::singleProfileOnly(Provider provider, SystemWords words) {
    // The words shape the sentence only and are not stored, so two of these errors for one
    // provider compare equal even when their sentences differ.
    ProfileError error(Kind::singleProfileOnly,
                       toolName(provider) + " stores its login in a single " + words.credentialEntry() +
                           ", so only one account " + words.perUser() +
                           " is supported. Adopt the existing login with `zumbrel profile adopt " +
                           commandName(provider) + "`.");
    error.provider_ = provider;
    return error;
}

ProfileError ProfileError::unknownProfile(std::string text) {
    // The text is passed on as an lvalue and moved only on the next line, so the sentence must be
    // built first.
    ProfileError error(Kind::unknownProfile, ProfileSentences::unknownProfile(text));
    error.text_ = std::move(text);
    return error;
}

ProfileError ProfileError::notPending(ProfileID id) {
    // The id is read here before it is moved into the payload; swapping the two steps would leave
    // the sentence without its id. The other factories that move an id or a path keep the same
    // order.
    ProfileError error(Kind::notPending, shown(id.rawValue) + " is not pending.");
    error.profileID_ = std::move(id);
    return error;
}

ProfileError ProfileError::loginInProgress(ProfileID id) {
    ProfileError error(Kind::loginInProgress, "A login for " + shown(id.rawValue) + " is still running.");
    error.profileID_ = std::move(id);
    return error;
}

ProfileError ProfileError::hiddenProfile(ProfileID id) {
    // Cleaned once because the sentence uses it twice, the second time inside the command to type.
    // An id of work gives `zumbrel profile unhide work`.
    const std::string name = shown(id.rawValue);
    ProfileError error(Kind::hiddenProfile,
                       name + " is hidden. Unhide it first (`zumbrel profile unhide " + name + "`).");
    error.profileID_ = std::move(id);
    return error;
}

ProfileError ProfileError::alreadyAdopted(Provider provider, ProfileID id) {
    ProfileError error(Kind::alreadyAdopted,
                       toolName(provider) + "'s default login is already adopted as " + shown(id.rawValue) + ".");
    // Both payloads are set, so equality needs the same tool and the same profile.
    error.provider_ = provider;
    error.profileID_ = std::move(id);
    return error;
}

ProfileError ProfileError::adoptOnlyAntigravity(Provider provider) {
    ProfileError error(Kind::adoptOnlyAntigravity,
                       toolName(provider) +
                           " accounts get their own folder so /login elsewhere can't change them. Add it with "
                           "`zumbrel profile add " +
                           commandName(provider) + " --name Work` (signs in once).");
    // This is the tool that was refused, the one named in the suggested add command.
    error.provider_ = provider;
    return error;
}

ProfileError ProfileError::folderInUse(std::string path) {
    ProfileError error(Kind::folderInUse, shown(path) +
                                              " already has files in it, so Zumbrel won't use it for a new "
                                              "account. Move them, or pick another name.");
    error.text_ = std::move(path);
    return error;
}

ProfileError ProfileError::linkedProfilesFolder(std::string path, std::string target) {
    ProfileError error(Kind::linkedProfilesFolder,
                       shown(path) + " is a link to " + shown(target) +
                           ". Zumbrel only adds accounts in its own folder, since it couldn't remove them "
                           "through a link. Put the real folder back, or move the whole Zumbrel folder "
                           "instead, then add again.");
    // The link's own path goes into the text field, as for a folder in use, and where it leads
    // goes into the target field.
    error.text_ = std::move(path);
    error.target_ = std::move(target);
    return error;
}

ProfileError ProfileError::logoutFailed(ProfileID id) {
    // The local copy also stays valid after the id is moved below.
    const std::string name = shown(id.rawValue);
    ProfileError error(Kind::logoutFailed, "Couldn't log " + name + " out, so it's kept (pending) to try again: "
                                                                    "`zumbrel profile rm " +
                                               name + "` once its tool works.");
    error.profileID_ = std::move(id);
    return error;
}

}  // namespace zumbrel
