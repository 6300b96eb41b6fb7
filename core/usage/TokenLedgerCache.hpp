#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/store/FileLock.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/usage/TokenLedger.hpp"

namespace zumbrel {

// The token ledgers this process read or wrote last, kept parsed between polls.
//
// A ledger runs to megabytes of JSON while a count with nothing new takes milliseconds: reading,
// parsing and rewriting the ledger on every poll would cost many times the count itself. A kept
// ledger is used for as long as its file is the very file this process read or wrote (same device,
// inode, size and modification time to the nanosecond); once anyone else has replaced or changed
// the file, it is read again.
//
// Thread-safe. A ledger is taken out of the cache while an update uses it, so no two callers ever
// share one.
class TokenLedgerCache {
public:
    // The cache of this process. The app makes a new poll service for every refresh, so what is
    // kept from one poll to the next lives here rather than in a service.
    static TokenLedgerCache& shared();

    // Keeps at most `capacity` ledgers; the one used least recently goes first.
    explicit TokenLedgerCache(std::size_t capacity = 8) : capacity_(capacity) {}

    TokenLedgerCache(const TokenLedgerCache&) = delete;
    TokenLedgerCache& operator=(const TokenLedgerCache&) = delete;

    // Under the document's lock, hands `body` the document's ledger as `(TokenLedger&, bool&
    // changed)` and gives its result. The ledger is written back only when the body set `changed`.
    // Fails as JSONDocument::update does (lock time-out, unreadable ledger, failed write); after a
    // failure the file is as it was and nothing of that update is kept.
    template <class Body>
    auto update(const JSONDocument<TokenLedger>& document, Body&& body) {
        return FileLock::withExclusiveLock(document.lockURL, FileLock::defaultTimeout, [&] {
            Held held = take(document);
            bool changed = false;
            auto result = body(held.ledger, changed);
            keep(document, std::move(held), changed);
            return result;
        });
    }

private:
    // What tells one version of a file from another.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    // A ledger in use, and the file version it is the content of, when that is known for certain.
    struct Held {
        TokenLedger ledger;
        std::optional<Stamp> stamp;
    };

    struct Entry {
        Stamp stamp;
        TokenLedger ledger;
        std::uint64_t lastUse = 0;
    };

    static std::optional<Stamp> stampOf(const std::filesystem::path& path);

    // The document's ledger: the kept one while the file is unchanged, else the file's.
    Held take(const JSONDocument<TokenLedger>& document);
    // Writes the ledger when it changed, then keeps it with the version of the file it matches.
    void keep(const JSONDocument<TokenLedger>& document, Held held, bool changed);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // by the document's path; guarded by mutex_
    std::uint64_t uses_ = 0;                // guarded by mutex_
};

}  // namespace zumbrel
