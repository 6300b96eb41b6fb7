#include "core/support/Time.hpp"

#include <cmath>
#include <limits>

namespace zumbrel {

Duration secondsToDuration(double seconds) {
    using Rep = Duration::rep;
    if (std::isnan(seconds)) return Duration{0};
    const double micros = seconds * 1e6;
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (micros >= limit) return Duration{std::numeric_limits<Rep>::max()};
    if (micros <= -limit) return Duration{std::numeric_limits<Rep>::min()};
    return Duration{static_cast<Rep>(std::llround(micros))};
}

long long roundedMilliseconds(Time t) {
    const long long us = t.time_since_epoch().count();
    long long ms = us / 1000;
    const long long rest = us % 1000;  // same sign as us
    if (rest >= 500) ++ms;
    else if (rest <= -500) --ms;
    return ms;
}

}  // namespace zumbrel
