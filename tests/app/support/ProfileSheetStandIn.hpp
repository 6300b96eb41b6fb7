#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/model/ProfileSheetModel.hpp"

namespace zumbrel {

// Sets what a sheet's model shows, as its work would have: for views drawn in each state without
// tools or a terminal.
class ProfileSheetStandIn {
public:
    static void show(ProfileSheetModel& model, ProfileSheetModel::Phase phase,
                     std::optional<std::string> lastOutput = std::nullopt,
                     std::optional<std::string> note = std::nullopt) {
        model.setLastOutput(std::move(lastOutput));
        model.setNote(std::move(note));
        model.setPhase(std::move(phase));
    }
    static void checking(ProfileSheetModel& model, bool value) { model.setChecking(value); }
};

}  // namespace zumbrel
