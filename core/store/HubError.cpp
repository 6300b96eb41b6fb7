/*
 * Builds an exception whose user-facing sentence is composed once, at construction, while the raw
 * parts stay available to callers and to comparison. Static factories fix which parts each kind
 * carries and go through the private constructor, which passes them to `sentence` for the base
 * class message. Cleaning applies only to the copies placed in that sentence.
 */
#include "core/store/HubError.hpp"

#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

std::string sentence(HubError::Kind kind, const std::optional<ProfileID>& profile, const std::string& path,
                     const std::string& target) {
    // Only `linkedElsewhere` arrives without a profile, and its sentence leaves `id` out, so the
    // empty fallback is never shown.
    const std::string id = profile ? TerminalText::clean(profile->rawValue) : std::string();
    const std::string shownPath = TerminalText::clean(path);
    switch (kind) {
        case HubError::Kind::duplicate:
            return id + " and the session hub both have " + shownPath +
                   ". Nothing was overwritten; move one of them away and try again.";
        case HubError::Kind::unexpected:
            return id + " has an unexpected file at " + shownPath +
                   ", where its sessions folder should be. Move it away and try again.";
        case HubError::Kind::leftover:
            return id + "'s sessions moved, but " + shownPath +
                   " isn't empty, so it was kept. Check what's in it, then try again.";
        case HubError::Kind::linkedElsewhere: {
            const std::string shownTarget = TerminalText::clean(target);
            return shownPath + " is a link to " + shownTarget +
                   ", so Zumbrel won't move conversations through it. Put the folder back in place (or copy "
                   "what you need from " +
                   shownTarget + "), then try again.";
        }
    }
    // Each enumerator returns above; this gives a value outside them an empty message instead of
    // running off the end.
    return {};
}

}  // namespace

// The base is initialised before the members, so `sentence` reads the parameters while they are
// still intact; the moves come after.
HubError::HubError(Kind kind, std::optional<ProfileID> profile, std::string path, std::string target)
    : Error(sentence(kind, profile, path, target)),
      kind_(kind),
      profile_(std::move(profile)),
      path_(std::move(path)),
      target_(std::move(target)) {}

HubError HubError::duplicate(ProfileID id, std::string relativePath) {
    return HubError(Kind::duplicate, std::move(id), std::move(relativePath), {});
}

HubError HubError::unexpected(ProfileID id, std::string path) {
    return HubError(Kind::unexpected, std::move(id), std::move(path), {});
}

HubError HubError::leftover(ProfileID id, std::string path) {
    return HubError(Kind::leftover, std::move(id), std::move(path), {});
}

HubError HubError::linkedElsewhere(std::string path, std::string target) {
    return HubError(Kind::linkedElsewhere, std::nullopt, std::move(path), std::move(target));
}

}  // namespace zumbrel
