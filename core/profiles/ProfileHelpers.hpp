#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/process/ProcessFingerprint.hpp"
#include "core/process/ProcessInspecting.hpp"

namespace zumbrel {

// Finds the processes left running from profile folders ("helpers"): processes whose executable
// file lies inside a profile's folder, such as a tool's background server started by a session.
// Profile removal ends the helpers of one profile before its folder goes to the Trash; the
// uninstaller lists and ends those of every profile.
struct ProfileHelpers {
    // One process running an executable from a profile's folder.
    struct Helper {
        // The profile whose folder holds the executable.
        ProfileID profileID;
        // The running process, so that its id, once reused by another process, is not taken for it.
        ProcessFingerprint process;
        // The executable's file name.
        std::string name;

        bool operator==(const Helper&) const = default;
    };

    // A profile and its folder's path.
    using Folder = std::pair<ProfileID, std::string>;

    ProfileHelpers() = delete;

    // The processes of the inspector's table whose executable path lies inside one of the
    // folders, sorted by process id (smallest first). Each folder is compared as its real path
    // (symbolic links resolved; the path as given when that fails) followed by one "/", as plain
    // text, so a sibling folder whose name merely starts with the same letters never matches. A
    // process matching several folders is listed once, under the first of them in list order; a
    // process that is gone (or a zombie) by the time its fingerprint is read is left out. A folder
    // that is not an absolute path, or that is the root folder, matches nothing: it would take in
    // every process of the system. With no folders the process table is not read.
    static std::vector<Helper> find(const std::vector<Folder>& folders, const ProcessInspecting& inspector);
};

}  // namespace zumbrel
