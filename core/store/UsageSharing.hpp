#pragma once

#include <string_view>

#include "core/store/Preferences.hpp"
#include "core/platform/RealUser.hpp"

namespace zumbrel {

// The user's switch for anonymous usage sharing: the preference "ShareAnonymousUsage" of the
// app's preferences domain, which the app and the command-line helper read alike. Absent, or
// stored as anything but a truth value, means on.
struct UsageSharing {
    static constexpr std::string_view defaultsKey = "ShareAnonymousUsage";
    static constexpr std::string_view domain = Preferences::appDomain;

    // The switch as stored now in `preferences`; read afresh on every call.
    static bool isOn(const Preferences& preferences);
    // The switch in the app's domain for the real user, located through this process's
    // $XDG_CONFIG_HOME; read afresh on every call.
    static bool isOn(const RealUser& user);
};

}  // namespace zumbrel
