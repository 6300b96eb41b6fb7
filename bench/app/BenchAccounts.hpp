#pragma once

#include <string>
#include <vector>

#include "app/support/SampleHome.hpp"

namespace zumbrel::bench {

// Twenty accounts of the tools in turn, each a little further into its windows than the last.
inline std::vector<testing::SampleAccount> twentyAccounts() {
    std::vector<testing::SampleAccount> accounts;
    for (int index = 0; index < 20; ++index)
        accounts.push_back({provider::allCases[static_cast<std::size_t>(index) % provider::allCases.size()],
                            "account" + std::to_string(index), 0.05 * index, 0.04 * index, "pro"});
    return accounts;
}

}  // namespace zumbrel::bench
