#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace zumbrel {

// The desktop's folder-change events, as the folder watcher needs them. One watch per folder;
// the live port is the kernel's (inotify), tests hand the watcher a fake.
class WatchPort {
public:
    struct Event {
        enum class Kind {
            changed,   // an entry of the folder was created, deleted, moved, or written in place
            gone,      // the folder itself was deleted or moved away: its watch is over
            overflow,  // events were lost (`watch` is -1): any folder may have changed
        };
        int watch = -1;
        Kind kind = Kind::changed;
    };

    virtual ~WatchPort();

    // Starts watching `folder`; none when it can't be watched (missing, not a folder). Two paths
    // of one folder may give the same watch: each add is undone by its own remove.
    virtual std::optional<int> add(const std::filesystem::path& folder) = 0;
    // Ends one add of `watch`; a watch already over is ignored. Its later events are dropped.
    virtual void remove(int watch) = 0;
    // Where events go; they arrive on the thread that made the port (the GUI thread).
    virtual void setHandler(std::function<void(const Event&)> handler) = 0;
};

}  // namespace zumbrel
