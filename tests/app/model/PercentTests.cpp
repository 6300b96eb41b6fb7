/*
 * Tables for turning a usage fraction into a whole percentage, used or left, kept within 0 to 100
 * even for infinite or NaN input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/model/Percent.hpp"

namespace zumbrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(Percent, RoundsHalvesAwayFromZeroWithinTheWholeRange) {
    struct Row {
        double fraction;
        int whole;
    };
    const Row rows[] = {
        {0, 0},     {1, 100},    {0.125, 13},  // 12.5 is exact in binary and rounds up
        {0.375, 38}, {0.004, 0}, {0.005, 1},    {0.995, 100}, {1.2, 100}, {-0.3, 0},
        {1e300, 100}, {-1e300, 0}, {infinity, 100}, {-infinity, 0}, {nan, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(percent::whole(row.fraction), row.whole) << row.fraction;
}

TEST(Percent, LeftOfAWindowIsTheRestOfItsUsedShare) {
    struct Row {
        double used;
        int left;
    };
    // The rest is what gets rounded: 0.875 used leaves 12.5, which becomes 13, while 100 minus a
    // rounded 88 would give 12. NaN counts as nothing used.
    const Row rows[] = {
        {0.25, 75}, {0, 100}, {1, 0}, {0.875, 13}, {0.625, 38}, {1e300, 0}, {-1e300, 100}, {nan, 100},
    };
    for (const Row& row : rows) EXPECT_EQ(percent::left(row.used), row.left) << row.used;
}

}  // namespace
}  // namespace zumbrel
