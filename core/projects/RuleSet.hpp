#pragma once

#include <vector>

#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/projects/ProjectRef.hpp"

namespace zumbrel {

// The project rules that apply to one tool in one place: one entry per applying project (the
// origin folder's project first, then the effective folder's), each with its rule for the tool.
struct RuleSet {
    struct Entry {
        // The whole registered project.
        Project project;
        // The project's rule for the set's tool; `all` when it stores none.
        Rule rule;

        bool operator==(const Entry&) const = default;
    };

    Provider provider = Provider::claude;
    std::vector<Entry> entries{};

    // Whether every entry allows the account (`all` allows all, `only` its listed accounts, `off`
    // none). A set without entries allows every account.
    bool allows(const ProfileID& id) const;
    // The projects whose rule keeps the account out, in entry order.
    std::vector<ProjectRef> blockers(const ProfileID& id) const;
    // The projects whose rule is `only` or `off`, in entry order.
    std::vector<ProjectRef> restrictedIn() const;
    // The projects that turned the tool off, in entry order.
    std::vector<ProjectRef> offIn() const;
    bool isRestricted() const;
    // Whether some project lists accounts by name: then an account is let in only while it is
    // still signed into the account it was created for.
    bool limitsAccounts() const;

    bool operator==(const RuleSet&) const = default;
};

}  // namespace zumbrel
