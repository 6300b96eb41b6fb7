/*
 * Pins the label that forMinutes gives a window from its length in minutes.
 */
#include <gtest/gtest.h>

#include "core/providers/WindowLabel.hpp"

namespace zumbrel {
namespace {

TEST(WindowLabel, ForMinutes) {
    // The largest unit that divides evenly wins: 1500 is 25 whole hours, while 90 and 1441 stay in
    // minutes. Weekly needs exactly 10080, so 20160 gives 14d.
    const std::pair<std::optional<std::int64_t>, std::string> cases[] = {
        {std::nullopt, "Window"}, {0, "Window"},   {-5, "Window"},   {10080, "Weekly"}, {1440, "Daily"},
        {2880, "2d"},             {4320, "3d"},    {20160, "14d"},   {60, "1h"},        {300, "5h"},
        {1500, "25h"},            {45, "45m"},     {90, "90m"},      {1, "1m"},         {1441, "1441m"},
    };
    for (const auto& [minutes, label] : cases)
        EXPECT_EQ(WindowLabel::forMinutes(minutes), label) << (minutes ? std::to_string(*minutes) : "none");
}

}  // namespace
}  // namespace zumbrel
