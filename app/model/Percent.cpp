/*
 * Turns fractions into whole percentages, with left relying on whole to clamp and round.
 */
#include "app/model/Percent.hpp"

#include <algorithm>
#include <cmath>

namespace zumbrel::percent {

int whole(double fraction) {
    const double within = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return static_cast<int>(std::round(within * 100));
}

// NaN is replaced before the subtraction, else whole would give 0 left instead of 100.
int left(double usedFraction) { return whole(1.0 - (std::isnan(usedFraction) ? 0.0 : usedFraction)); }

}  // namespace zumbrel::percent
