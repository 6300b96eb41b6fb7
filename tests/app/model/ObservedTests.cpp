/*
 * Checks that assignObserved() returns true and calls its notifier only when the new value differs
 * from the held one, with an empty optional compared like any other value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/model/Observed.hpp"

namespace zumbrel {
namespace {

TEST(Observed, NotifiesOnlyWhenTheValueChanges) {
    std::optional<std::string> member;
    int told = 0;
    const auto assign = [&](std::optional<std::string> value) {
        return assignObserved(member, std::move(value), [&] { ++told; });
    };
    EXPECT_FALSE(assign(std::nullopt));
    EXPECT_TRUE(assign("text"));
    EXPECT_FALSE(assign("text"));
    EXPECT_TRUE(assign("other"));
    EXPECT_TRUE(assign(std::nullopt));
    // The three changes are empty to text, text to other, and other to empty.
    EXPECT_EQ(told, 3);
    EXPECT_EQ(member, std::nullopt);
}

}  // namespace
}  // namespace zumbrel
