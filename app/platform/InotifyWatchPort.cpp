#include "app/platform/InotifyWatchPort.hpp"

#include <QtCore/QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zumbrel {

namespace {

// Entries created, deleted or moved in or out, or written in place (opened for writing, then
// closed: `cp` over a file keeps its inode); the folder itself deleted or moved. Only folders.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watch is over: the folder was deleted, moved away, unmounted, or the watch ended.
constexpr std::uint32_t endMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t changeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;

}  // namespace

InotifyWatchPort::InotifyWatchPort() { open(); }

InotifyWatchPort::~InotifyWatchPort() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);  // ends every watch
}

// Opens the descriptor when it isn't open yet. It can fail for a while (the user's inotify
// instances all taken); the watcher's next try to arm a folder tries again.
bool InotifyWatchPort::open() {
    if (fd_ >= 0) return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readEvents(); });
    return true;
}

std::optional<int> InotifyWatchPort::add(const std::filesystem::path& folder) {
    if (!open()) return std::nullopt;
    const int watch = ::inotify_add_watch(fd_, folder.c_str(), watchMask);
    if (watch < 0) return std::nullopt;
    ++holders_[watch];
    return watch;
}

void InotifyWatchPort::remove(int watch) {
    const auto found = holders_.find(watch);
    if (found == holders_.end()) return;
    if (--found->second > 0) return;
    holders_.erase(found);
    // The kernel answers with IN_IGNORED, which finds the watch gone and is dropped.
    ::inotify_rm_watch(fd_, watch);
}

void InotifyWatchPort::setHandler(std::function<void(const Event&)> handler) {
    handler_ = std::move(handler);
}

void InotifyWatchPort::readEvents() {
    // Room for many events at once, aligned for the kernel's records.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // Read until the descriptor is empty: the notifier tells once per wake-up.
    while (fd_ >= 0) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event record;
            std::memcpy(&record, buffer + at, sizeof record);
            at += sizeof(inotify_event) + record.len;
            if (record.mask & IN_Q_OVERFLOW) {
                deliver(Event{-1, Event::Kind::overflow});
                continue;
            }
            // A watch already removed or reported gone: its late events mean nothing.
            const auto found = holders_.find(record.wd);
            if (found == holders_.end()) continue;
            if (record.mask & endMask) {
                holders_.erase(found);
                // A moved folder's watch would follow it to its new place: end it here.
                if (!(record.mask & IN_IGNORED)) ::inotify_rm_watch(fd_, record.wd);
                deliver(Event{record.wd, Event::Kind::gone});
            } else if (record.mask & changeMask) {
                deliver(Event{record.wd, Event::Kind::changed});
            }
        }
    }
}

void InotifyWatchPort::deliver(const Event& event) {
    if (handler_) handler_(event);
}

}  // namespace zumbrel
