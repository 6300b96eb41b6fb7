#pragma once

#include <map>

#include "model/ProfileID.hpp"
#include "model/Usage.hpp"
#include "scoring/Scorer.hpp"
#include "store/ZumbrelConfig.hpp"
#include "support/Time.hpp"

// What the windows show about the accounts, derived afresh from the model's raw state on every
// read: plain functions of plain values, so they are tested without the model.
namespace zumbrel::derived {

using Snapshots = std::map<ProfileID, UsageSnapshot>;

// The visible accounts (every state) ranked by the settings' floor and stale age at `now`, in
// configuration order as candidates, each with its snapshot when it has one.
Scorer::Ranking ranking(const ZumbrelConfig& config, const Snapshots& snapshots, Time now);

}  // namespace zumbrel::derived
