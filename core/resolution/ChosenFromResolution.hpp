#pragma once

#include "core/resolution/ProfileResolver.hpp"
#include "core/store/WeekCounters.hpp"

namespace zumbrel {

// How a launch picked its account, for the week's "chosen.<how>" count: `auto_` whenever the
// scorer chose, whatever the source; otherwise `explicit_` for an account named explicitly,
// `project` for a project's mapping and `fallback` for the settings' fallback mapping.
WeekCounters::Chosen chosenFromResolution(const ProfileResolver::Resolution& resolution);

}  // namespace zumbrel
