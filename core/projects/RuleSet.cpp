/*
 * Answers questions about one tool's rules by scanning the entries afresh on each call, with
 * nothing cached. Entries combine strictly: one refusal keeps an account out, so blockers() is
 * empty exactly when allows() is true.
 */
#include "core/projects/RuleSet.hpp"

#include <algorithm>

namespace zumbrel {

namespace {

template <class Keep>
std::vector<ProjectRef> refsWhere(const std::vector<RuleSet::Entry>& entries, Keep&& keep) {
    std::vector<ProjectRef> refs;
    for (const auto& entry : entries) {
        if (keep(entry.rule)) refs.emplace_back(entry.project);
    }
    return refs;
}

}  // namespace

bool RuleSet::allows(const ProfileID& id) const {
    // With one project listing only A and another only B, neither account passes, because each
    // fails one entry.
    return std::all_of(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.rule.allows(id); });
}

std::vector<ProjectRef> RuleSet::blockers(const ProfileID& id) const {
    return refsWhere(entries, [&](const Rule& rule) { return !rule.allows(id); });
}

std::vector<ProjectRef> RuleSet::restrictedIn() const {
    return refsWhere(entries, [](const Rule& rule) { return rule.isRestricted(); });
}

std::vector<ProjectRef> RuleSet::offIn() const {
    return refsWhere(entries, [](const Rule& rule) { return rule.kind() == Rule::Kind::off; });
}

bool RuleSet::isRestricted() const {
    return std::any_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.rule.isRestricted(); });
}

bool RuleSet::limitsAccounts() const {
    // Off doesn't count here: a set whose single rule is off is restricted, yet limits no accounts
    // by name.
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry& entry) { return entry.rule.kind() == Rule::Kind::only; });
}

}  // namespace zumbrel
