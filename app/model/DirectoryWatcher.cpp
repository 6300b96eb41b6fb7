#include "app/model/DirectoryWatcher.hpp"

#include <QtCore/QTimer>

#include <algorithm>
#include <utility>

namespace zumbrel {

namespace {

constexpr std::chrono::seconds retryInterval{1};

}  // namespace

DirectoryWatcher::DirectoryWatcher(std::vector<std::filesystem::path> folders,
                                   std::chrono::milliseconds debounce,
                                   std::function<void(const std::filesystem::path&)> onChange,
                                   std::unique_ptr<WatchPort> port, QObject* parent)
    : QObject(parent),
      debounce_(debounce),
      onChange_(std::move(onChange)),
      port_(std::move(port)),
      retry_(new QTimer(this)) {
    folders_.reserve(folders.size());
    for (std::size_t index = 0; index < folders.size(); ++index) {
        auto* settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(debounce_);
        connect(settle, &QTimer::timeout, this, [this, index] { announce(index); });
        folders_.push_back(Folder{std::move(folders[index]), std::nullopt, settle});
    }
    retry_->setInterval(retryInterval);
    connect(retry_, &QTimer::timeout, this, &DirectoryWatcher::rearmMissing);
    port_->setHandler([this](const WatchPort::Event& event) { handle(event); });
}

DirectoryWatcher::~DirectoryWatcher() {
    stop();
    port_->setHandler({});
}

void DirectoryWatcher::start() {
    if (running_) return;
    running_ = true;
    for (std::size_t index = 0; index < folders_.size(); ++index) arm(index);
    updateRetry();
}

void DirectoryWatcher::stop() {
    running_ = false;
    retry_->stop();
    for (std::size_t index = 0; index < folders_.size(); ++index) {
        folders_[index].settle->stop();
        disarm(index);
    }
}

bool DirectoryWatcher::retrying() const { return retry_->isActive(); }

void DirectoryWatcher::handle(const WatchPort::Event& event) {
    if (!running_) return;
    std::vector<std::size_t> hit;
    for (std::size_t index = 0; index < folders_.size(); ++index)
        if (event.kind == WatchPort::Event::Kind::overflow || folders_[index].watch == event.watch)
            hit.push_back(index);
    switch (event.kind) {
    case WatchPort::Event::Kind::changed:
        for (const std::size_t index : hit) schedule(index);
        break;
    case WatchPort::Event::Kind::gone:
        // The folder was deleted or moved away: whatever stands at its path now (a folder put
        // back at once, or nothing) is what gets watched.
        rearm(hit);
        break;
    case WatchPort::Event::Kind::overflow:
        // Lost events may include the end of a watch; renewing every watch covers that too.
        rearm(hit);
        break;
    }
}

// Gives whether the folder is armed; a folder armed now is announced once.
bool DirectoryWatcher::arm(std::size_t folder) {
    Folder& entry = folders_[folder];
    if (entry.watch) return true;
    entry.watch = port_->add(entry.path);
    if (!entry.watch) return false;
    schedule(folder);
    return true;
}

void DirectoryWatcher::disarm(std::size_t folder) {
    Folder& entry = folders_[folder];
    if (!entry.watch) return;
    port_->remove(*std::exchange(entry.watch, std::nullopt));
}

// All watches first, then the new ones: folders that share a watch get a fresh one together.
void DirectoryWatcher::rearm(const std::vector<std::size_t>& which) {
    for (const std::size_t index : which) disarm(index);
    for (const std::size_t index : which) {
        arm(index);
        schedule(index);  // changed even when nothing stands at the path any more
    }
    updateRetry();
}

void DirectoryWatcher::rearmMissing() {
    if (!running_) return;
    for (std::size_t index = 0; index < folders_.size(); ++index) arm(index);
    updateRetry();
}

void DirectoryWatcher::updateRetry() {
    const bool missing =
        std::any_of(folders_.begin(), folders_.end(), [](const Folder& entry) { return !entry.watch; });
    if (running_ && missing) {
        if (!retry_->isActive()) retry_->start();
    } else {
        retry_->stop();
    }
}

void DirectoryWatcher::schedule(std::size_t folder) { folders_[folder].settle->start(); }

void DirectoryWatcher::announce(std::size_t folder) {
    // Copies, so that the callback may stop or even destroy the watcher.
    const std::filesystem::path path = folders_[folder].path;
    const auto onChange = onChange_;
    if (onChange) onChange(path);
}

}  // namespace zumbrel
