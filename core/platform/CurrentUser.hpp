#pragma once

#include "core/platform/RealUser.hpp"

namespace zumbrel {

// The user a process entry (the app's or the helper's main) runs for. The end-to-end tests' builds
// of both define ZUMBREL_STAND_IN_USER and get the stand-in of `RealUser::testStandIn`, so they
// never reach the home folder of whoever runs the tests; every other build gets the real user.
// Inline so that each executable's own definitions decide, while the core library stays one build.
inline RealUser currentUser() {
#ifdef ZUMBREL_STAND_IN_USER
    return RealUser::testStandIn();
#else
    return RealUser::current();
#endif
}

}  // namespace zumbrel
