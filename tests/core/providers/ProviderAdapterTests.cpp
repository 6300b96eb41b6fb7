/*
 * Pins down that an adapter implementing only provider and fetchUsage has no identity to report:
 * the fetchIdentity it inherits answers nullopt.
 */
#include <gtest/gtest.h>

#include "core/providers/ProviderAdapter.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

class UsageOnlyAdapter final : public ProviderAdapter {
public:
    Provider provider() const override { return Provider::antigravity; }
    UsageSnapshot fetchUsage(const Profile&, const AdapterContext&, std::stop_token) const override { return {}; }
};

TEST(ProviderAdapter, IdentityDefaultsToNone) {
    const testing::TempDir temp;
    // Runner and locator are null, so the expected nullopt has to come about without looking up or
    // starting a tool.
    const AdapterContext context(nullptr, nullptr, {}, temp.path(), nullptr, std::chrono::seconds(30), temp / "cwd");
    const auto profile = Profile::make(Provider::antigravity, "main", "Main", ProfileHome::makeDefault(),
                                       ProfileState::active, false, Time{});
    const UsageOnlyAdapter adapter;
    const ProviderAdapter& asAdapter = adapter;
    EXPECT_EQ(asAdapter.fetchIdentity(profile, context), std::nullopt);
}

}  // namespace
}  // namespace zumbrel
