#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/model/WatchPort.hpp"

class QSocketNotifier;

namespace zumbrel {

// Folder-change events from the kernel: one inotify descriptor for all watches, read on the
// thread that made the port whenever it has events. A watch follows its folder's inode, so a
// folder moved away is reported gone (and its watch ended) rather than followed.
class InotifyWatchPort final : public WatchPort {
public:
    InotifyWatchPort();
    ~InotifyWatchPort() override;
    InotifyWatchPort(const InotifyWatchPort&) = delete;
    InotifyWatchPort& operator=(const InotifyWatchPort&) = delete;

    std::optional<int> add(const std::filesystem::path& folder) override;
    void remove(int watch) override;
    void setHandler(std::function<void(const Event&)> handler) override;

private:
    bool open();
    void readEvents();
    void deliver(const Event& event);

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Live watches and how many adds hold each: the kernel gives two paths of one folder the
    // same watch, which must outlive the first remove.
    std::map<int, int> holders_;
    std::function<void(const Event&)> handler_;
};

}  // namespace zumbrel
