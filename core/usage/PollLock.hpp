#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/Files.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

class ZumbrelPaths;

// The lock that lets one process at a time poll an account: an exclusive `flock` on
// <home>/locks/poll-<profile id>.lock, held from a successful `acquire` until the object goes away.
// Closing the descriptor is the only release, so a process that ends releases it at once; the file
// itself is never deleted. Two locks of one account exclude each other within one process too.
class PollLock {
public:
    // Why the lock was not taken.
    class Error : public zumbrel::Error {
    public:
        enum class Kind {
            io,       // the lock file could not be opened, or `flock` failed other than by contention
            timeout,  // still held elsewhere at the deadline, or the wait was cancelled
        };

        // `detail` is the system's description of the error number.
        static Error io(std::string detail);
        // With the account's id the sentence names it; without, it names no account.
        static Error timeout(const std::optional<ProfileID>& id = std::nullopt);

        Kind kind() const noexcept { return kind_; }
        // The system's description for `io`; empty for `timeout`.
        const std::string& detail() const noexcept { return detail_; }

        friend bool operator==(const Error& a, const Error& b) noexcept {
            return a.kind_ == b.kind_ && a.detail_ == b.detail_;
        }

    private:
        Error(Kind kind, std::string detail, std::string message);

        Kind kind_;
        std::string detail_;
    };

    // What the app waits for another process's poll of the same account.
    static constexpr std::chrono::seconds defaultTimeout{45};
    // The pause between two attempts.
    static constexpr std::chrono::milliseconds retryInterval{25};

    // Takes the poll lock of the account. The file name is built only from a valid profile id: any
    // other id fails with StoreError `io` before anything is created. Otherwise as the other
    // `acquire`, with a time-out sentence that names the account.
    static PollLock acquire(const ZumbrelPaths& paths, const ProfileID& id, Duration timeout,
                            std::stop_token stop = {});

    // Takes the lock on `lockFile`, creating its folder and the file (0600) when missing. A free lock
    // is taken at once; a held one is tried every 25 ms until `timeout` has passed (measured on a
    // clock that keeps counting while the machine sleeps) or `stop` is requested, which gives
    // Error `timeout` after one more try. A file that cannot be opened or is not a regular file
    // gives Error `io`; a folder that cannot be made, FileSystemError. A failed call leaves no
    // descriptor open.
    static PollLock acquire(const std::filesystem::path& lockFile, Duration timeout, std::stop_token stop = {});

    PollLock(PollLock&&) noexcept = default;
    PollLock& operator=(PollLock&&) noexcept = default;

    int fd() const noexcept { return fd_.get(); }

private:
    explicit PollLock(UniqueFd fd) : fd_(std::move(fd)) {}
    static PollLock take(const std::filesystem::path& lockFile, Duration timeout, const std::stop_token& stop,
                         const std::optional<ProfileID>& id);

    UniqueFd fd_;
};

}  // namespace zumbrel
