#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace zumbrel::testing {

// What may be found at a path where a regular file belongs.
enum class NotARegularFile { namedPipe, folder };

inline const char* describe(NotARegularFile kind) {
    return kind == NotARegularFile::namedPipe ? "a named pipe" : "a folder";
}

// Makes `kind` at `path`, with its folder.
void make(NotARegularFile kind, const std::filesystem::path& path);

// Runs `attempt` on a thread of its own and gives whether it ended within `limit`. An attempt stuck
// opening the named pipe at `path` is then let go (by opening the pipe's other end), so a call
// that blocks fails the test instead of hanging it.
bool endsWithin(std::chrono::milliseconds limit, const std::filesystem::path& path,
                const std::function<void()>& attempt);

}  // namespace zumbrel::testing
