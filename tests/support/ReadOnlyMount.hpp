#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A folder the test process really can't write, whoever it runs as: the folder bound onto itself
// read-only, in a mount namespace of the process's own, so that nothing outside the process sees
// the mount. The namespace can only be entered while the process has a single thread: a test
// program that uses these calls `enterPrivateMounts()` first thing in `main`.
namespace zumbrel::testing {

// Enters a mount namespace of this process's own (as root, or else inside a user namespace that
// maps the user to itself) and checks that a read-only bind mount refuses writes there. Call once,
// before any thread starts.
void enterPrivateMounts();
// Why this process can't make read-only mounts (for a test to skip with); none when it can.
const std::optional<std::string>& whyNoReadOnlyMounts();

// `folder` read-only until the mount goes (or `makeWritable`), for this process only.
class ReadOnlyMount {
public:
    // Throws std::runtime_error when the mount can't be made.
    explicit ReadOnlyMount(std::filesystem::path folder);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    // Writes go through again (the same folder, now bound read-write); the mount stays until the
    // object goes.
    void makeWritable();

private:
    std::filesystem::path folder_;
};

}  // namespace zumbrel::testing
