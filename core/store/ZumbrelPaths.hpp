#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Profile.hpp"
#include "core/platform/RealUser.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {

// Every location in Zumbrel's home folder (~/.zumbrel, or $ZUMBREL_HOME), and the checks of that
// folder: whether it is a Zumbrel home at all, whether it is private, and which profile folders
// Zumbrel owns.
class ZumbrelPaths {
public:
    struct PrivacyIssue {
        std::string title;
        std::string problem;
        std::string fix;  // a shell command line
        bool operator==(const PrivacyIssue&) const = default;
    };

    // `root` is made absolute and lexically normalised ("." and ".." removed). `user` is the real
    // user, whose home folder is never itself a Zumbrel home.
    ZumbrelPaths(const std::filesystem::path& root, RealUser user);

    // $ZUMBREL_HOME when set and not empty (taken as is, relative to the current folder), else
    // <real home>/.zumbrel.
    static ZumbrelPaths resolve(const std::map<std::string, std::string>& environment, const RealUser& user);
    // The same from this process's environment.
    static ZumbrelPaths resolveFromProcess(const RealUser& user);

    const std::filesystem::path& root() const { return root_; }
    const RealUser& user() const { return user_; }
    std::filesystem::path config() const { return root_ / "config.json"; }
    std::filesystem::path state() const { return root_ / "state"; }
    std::filesystem::path locks() const { return root_ / "locks"; }
    std::filesystem::path profiles() const { return root_ / "profiles"; }
    std::filesystem::path history() const { return root_ / "history"; }
    std::filesystem::path marker() const { return root_ / ".zumbrel-home"; }

    // locks/<name>.lock and state/<name>. The name must be one plain file name (not empty, no
    // "/", not "." or ".."); otherwise StoreError io, so nothing is ever written outside the home.
    std::filesystem::path lockFile(std::string_view name) const;
    std::filesystem::path stateFile(std::string_view name) const;
    // `prefix` + the id (poll-<id>, tokens-<id>): only for a valid profile id, otherwise
    // StoreError io naming the id.
    std::string perProfileName(std::string_view prefix, const ProfileID& id) const;

    // Creates a missing home (0700, with its marker) or tightens a recognised one to 0700. Never
    // fails.
    void prepare() const;
    bool isZumbrelHome() const;
    // Whether others can read the home, and how to fix it; `words` name the machine the others
    // share.
    std::optional<PrivacyIssue> privacy(SystemWords words = {}) const;
    // The issue's problem and fix as one text.
    std::optional<std::string> privacyProblem() const;
    bool isProvablyPrivate() const;
    // Whether the path carries an access-control entry that grants access (or cannot be shown
    // not to).
    static bool hasAllowEntry(const std::filesystem::path& path);

    // The profile's folder when Zumbrel owns it: profiles/<provider>/<name>, reached without
    // symbolic links, and the profile's recorded home is exactly that folder.
    std::optional<std::filesystem::path> ownedFolder(const Profile& profile) const;
    bool owns(const Profile& profile) const { return ownedFolder(profile).has_value(); }

    bool operator==(const ZumbrelPaths& other) const { return root_ == other.root_; }

private:
    std::filesystem::path root_;
    RealUser user_;
};

}  // namespace zumbrel
