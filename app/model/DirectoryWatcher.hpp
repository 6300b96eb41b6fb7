#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/WatchPort.hpp"

class QTimer;

namespace zumbrel {

// Watches a fixed list of folders and tells, per folder, once a burst of changes in it has
// settled: `onChange` gets the folder's path exactly as given, `debounce` after the folder's last
// event. A change is an entry created, removed or renamed, or a file in the folder written in
// place (a backup copied over a document with `cp` is a change like a rename into place). Arming
// a folder announces it once, so the owner hears of every folder that exists when the watcher
// starts and of every folder that comes back. A folder that is missing (or deleted, or moved
// away) is tried again every second, and only while some folder is missing: when all are armed
// nothing wakes up. Everything runs on the thread that owns the watcher (the GUI thread),
// callbacks included.
class DirectoryWatcher final : public QObject {
    Q_OBJECT

public:
    DirectoryWatcher(std::vector<std::filesystem::path> folders, std::chrono::milliseconds debounce,
                     std::function<void(const std::filesystem::path&)> onChange,
                     std::unique_ptr<WatchPort> port, QObject* parent = nullptr);
    ~DirectoryWatcher() override;
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Arms every folder that exists and, if one is missing, starts the once-a-second re-arm.
    void start();
    // Ends every watch and the re-arm, and drops the callbacks not yet made: after it returns
    // nothing is called back.
    void stop();

    // Whether the re-arm timer runs (some folder is missing).
    bool retrying() const;

private:
    struct Folder {
        std::filesystem::path path;
        std::optional<int> watch;
        QTimer* settle = nullptr;  // the folder's debounce: a burst restarts it
    };

    void handle(const WatchPort::Event& event);
    bool arm(std::size_t folder);
    void disarm(std::size_t folder);
    void rearm(const std::vector<std::size_t>& which);
    void rearmMissing();
    void updateRetry();
    void schedule(std::size_t folder);
    void announce(std::size_t folder);

    std::vector<Folder> folders_;
    std::chrono::milliseconds debounce_;
    std::function<void(const std::filesystem::path&)> onChange_;
    std::unique_ptr<WatchPort> port_;
    QTimer* retry_ = nullptr;
    bool running_ = false;
};

}  // namespace zumbrel
