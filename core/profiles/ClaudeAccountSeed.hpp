#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// Copies into a new Claude profile's own `.claude.json` what keeps Claude Code from treating it as
// a fresh installation: the onboarding keys of the user's plain setup (<real home>/.claude.json)
// and, for a project folder, the trust the user already gave it (from the plain setup first, then
// from the other Claude profiles).
//
// It writes only into a profile folder Zumbrel owns, inside a provably private home, and only over
// a file nobody changed meanwhile: the new content is staged in a file beside the target (with the
// target's permission bits and owner), flushed, and renamed over the target only when the target
// still has the device, inode, owner, permission bits and bytes that were read, and no extended
// access-control list. Otherwise the change is dropped and the file stays as it is. The user's key
// order and every other key are kept.
//
// A plain value; nothing here throws except `stageFile`.
class ClaudeAccountSeed {
public:
    using Json = nlohmann::ordered_json;

    // Reads a file's bytes; none when it cannot.
    using ReadSource = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    struct Owner {
        uid_t user = 0;
        gid_t group = 0;
        bool operator==(const Owner&) const = default;
    };
    // Stages `next` beside `target` with the mode and owner and gives the staged file's path; throws
    // when it cannot.
    using Stage = std::function<std::filesystem::path(const std::filesystem::path& target, const std::string& next,
                                                      std::uint16_t mode, const Owner& owner)>;
    // Runs the commit it is given when the launch is the profile's only live session, holding
    // whatever keeps that true meanwhile, and gives the commit's result; false otherwise. May throw,
    // which counts as false.
    using CommitGate = std::function<bool(const std::function<bool()>& commit)>;

    // Where a copied trust came from.
    struct TrustSource {
        struct PlainClaude {
            bool operator==(const PlainClaude&) const = default;
        };
        std::variant<ProfileID, PlainClaude> value;

        static TrustSource profile(ProfileID id) { return TrustSource{std::move(id)}; }
        static TrustSource plainClaude() { return TrustSource{PlainClaude{}}; }
        bool isPlainClaude() const { return std::holds_alternative<PlainClaude>(value); }
        // The other profile, when the trust came from one.
        const ProfileID* profileID() const { return std::get_if<ProfileID>(&value); }
        bool operator==(const TrustSource&) const = default;
    };

    // A project key whose trust was copied.
    struct TrustCopy {
        std::string key;
        TrustSource source;
        bool operator==(const TrustCopy&) const = default;
    };

    // What a seeding copied.
    struct Outcome {
        // The onboarding keys copied, in the order of `onboardingKeys()`.
        std::vector<std::string> onboardingKeys;
        // The project keys whose trust was copied, in candidate order.
        std::vector<TrustCopy> trusted;

        bool isEmpty() const { return onboardingKeys.empty() && trusted.empty(); }
        bool operator==(const Outcome&) const = default;
    };

    // A prepared write of the profile's `.claude.json`.
    struct Plan {
        std::filesystem::path file;
        // The bytes read when the plan was made.
        std::string original;
        // Permission bits, device, inode and owner at that time.
        std::uint16_t mode = 0;
        dev_t device = 0;
        ino_t inode = 0;
        Owner owner;
        // The new content.
        std::string data;
        Outcome outcome;
    };

    // A project folder whose trust is to be copied, and the profiles it may be copied from.
    struct Trust {
        std::string folder;
        std::vector<Profile> sources;
    };

    // The time-outs of the locks taken by the seeding after a launch.
    static constexpr std::chrono::milliseconds launchPatience{250};

    // "hasCompletedOnboarding", "lastOnboardingVersion".
    static const std::vector<std::string>& onboardingKeys();

    // Reads with `files::snapshotRegularFile` (no link followed) and stages with `stageFile`.
    ClaudeAccountSeed(ZumbrelPaths paths, std::filesystem::path realHome);
    ClaudeAccountSeed(ZumbrelPaths paths, std::filesystem::path realHome, ReadSource readSource,
                      Stage stage = &ClaudeAccountSeed::stageFile);

    const ZumbrelPaths& paths() const { return paths_; }

    // The write that copies the missing onboarding keys and, with `trust`, the folder's trust; none
    // when there is nothing to copy or anything is not as it must be (not Claude, a folder Zumbrel
    // doesn't own, a home that isn't provably private, a missing, linked, ACL-carrying or malformed
    // file). Writes nothing.
    std::optional<Plan> prepare(const Profile& profile, const std::optional<Trust>& trust) const;

    // Writes `next` to a new file ".<target name>.<UUID>" beside `target` (created exclusively,
    // never through a link), gives it `owner` and `mode` whatever the creation mask, and flushes
    // it. Fails with FileSystemError, leaving no staged file behind.
    static std::filesystem::path stageFile(const std::filesystem::path& target, const std::string& next,
                                           std::uint16_t mode, const Owner& owner);

    // Renames the staged file over the plan's file when that is still the file that was read;
    // false otherwise, or when the rename fails. Never deletes the staged file: after false the
    // caller does.
    bool commit(const Plan& plan, const std::filesystem::path& staged) const;

    // prepare, stage, `beforeWrite`, commit; the staged file is deleted when the commit is refused.
    // Gives the outcome written, empty when nothing was.
    Outcome seed(const Profile& profile, const std::optional<std::string>& folder, const std::vector<Profile>& sources,
                 const std::function<void()>& beforeWrite = {}) const;

    // The seeding after a session of the profile was launched in `folder` (the command-line
    // helper's): holding the profile's poll lock and account lock (0.25 seconds each), reads the
    // configuration, refuses a folder that another profile shares, prepares the onboarding keys and
    // the folder's trust from every profile, stages, and lets `whenIdle` decide and run the commit.
    // Gives the outcome written, empty when anything stops it.
    Outcome seedAfterLaunch(const Profile& profile, const std::optional<std::string>& folder,
                            const CommitGate& whenIdle) const;

    // The file's bytes through the reader, when `lstat` shows a regular file; else none.
    std::optional<std::string> regularFile(const std::filesystem::path& path) const;

    // Sets "hasTrustDialogAccepted" to true in `target`'s "projects" entries for each candidate key
    // of `folder` that has no such trust yet and that a source trusts: the plain object first, then
    // each other Claude profile with a folder of Zumbrel's (its file read at most once). Gives what
    // was copied; changes nothing when "projects" is there but not an object of objects.
    std::vector<TrustCopy> copyTrust(Json& target, std::string_view folder, const Json* plain,
                                     const std::vector<Profile>& profiles, const ProfileID& except) const;

    // Whether another Claude profile with a folder home (not `except`) has the same folder (same
    // device and inode); true when `folder` cannot be looked at.
    static bool isShared(const std::filesystem::path& folder, const std::vector<Profile>& profiles,
                         const ProfileID& except);

private:
    ZumbrelPaths paths_;
    std::filesystem::path realHome_;
    ReadSource readSource_;
    Stage stage_;
};

}  // namespace zumbrel
