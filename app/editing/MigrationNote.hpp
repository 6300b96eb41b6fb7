#pragma once

#include <string>
#include <vector>

#include "core/model/Profile.hpp"

namespace zumbrel {

// The note shown beside a profile that reads its tool's default login instead of a folder of its
// own: which other profile it duplicates, when one of `among` was recorded as the same account,
// else what reading the default login means. Ids are shown cleaned of control characters.
struct MigrationNote {
    std::string title;
    std::string detail;

    bool operator==(const MigrationNote&) const = default;
};

MigrationNote migrationNote(const Profile& profile, const std::vector<Profile>& among);

}  // namespace zumbrel
