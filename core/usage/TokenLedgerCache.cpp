#include "core/usage/TokenLedgerCache.hpp"

#include <algorithm>
#include <vector>

#include "core/platform/Files.hpp"

namespace zumbrel {

TokenLedgerCache& TokenLedgerCache::shared() {
    static TokenLedgerCache cache;
    return cache;
}

std::optional<TokenLedgerCache::Stamp> TokenLedgerCache::stampOf(const std::filesystem::path& path) {
    const auto status = files::statOf(path);
    if (!status) return std::nullopt;
#if defined(__APPLE__)
    const struct timespec modified = status->st_mtimespec;
#else
    const struct timespec modified = status->st_mtim;
#endif
    return Stamp{static_cast<std::uint64_t>(status->st_dev), static_cast<std::uint64_t>(status->st_ino),
                 static_cast<std::int64_t>(status->st_size), static_cast<std::int64_t>(modified.tv_sec),
                 static_cast<std::int64_t>(modified.tv_nsec)};
}

TokenLedgerCache::Held TokenLedgerCache::take(const JSONDocument<TokenLedger>& document) {
    std::optional<Entry> kept;
    {
        std::lock_guard lock(mutex_);
        if (auto node = entries_.extract(document.url.string())) kept = std::move(node.mapped());
    }
    const auto before = stampOf(document.url);
    if (kept && before && kept->stamp == *before) return Held{std::move(kept->ledger), before};

    TokenLedger ledger = document.read();
    // Every writer replaces the file under the lock this update holds, so it cannot change while
    // it is read; should it have all the same, the ledger read is used once and not kept.
    const auto after = stampOf(document.url);
    if (!before || !after || *before != *after) return Held{std::move(ledger), std::nullopt};
    return Held{std::move(ledger), before};
}

void TokenLedgerCache::keep(const JSONDocument<TokenLedger>& document, Held held, bool changed) {
    if (changed) {
        document.saveHoldingLock(held.ledger);
        held.stamp = stampOf(document.url);
    }
    // A ledger that is not the content of a known file (none was ever written) is not kept.
    if (!held.stamp) return;

    std::vector<decltype(entries_)::node_type> dropped;  // freed after the lock is let go
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(document.url.string(), Entry{*held.stamp, std::move(held.ledger), ++uses_});
    while (entries_.size() > capacity_) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        dropped.push_back(entries_.extract(oldest));
    }
}

}  // namespace zumbrel
