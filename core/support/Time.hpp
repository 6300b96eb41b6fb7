#pragma once

#include <chrono>
#include <functional>

namespace zumbrel {

// A point in time, as every component and document uses it.
using Time = std::chrono::sys_time<std::chrono::microseconds>;
// A length of time with the same resolution.
using Duration = std::chrono::microseconds;
// Where a component learns the time; tests hand in a fixed or stepping clock.
using Clock = std::function<Time()>;

inline Time systemNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Seconds (possibly fractional) as a Duration, saturating instead of overflowing.
Duration secondsToDuration(double seconds);

// A Duration in seconds as a double.
inline double durationSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

// Milliseconds since 1970, rounded to the nearest integer with halves away from zero.
long long roundedMilliseconds(Time t);

}  // namespace zumbrel
