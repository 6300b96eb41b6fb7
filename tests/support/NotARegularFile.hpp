#pragma once

#include <filesystem>
#include <string>

namespace zumbrel::testing {

// What may be found at a path where a regular file belongs.
enum class NotARegularFile { namedPipe, folder };

inline const char* describe(NotARegularFile kind) {
    return kind == NotARegularFile::namedPipe ? "a named pipe" : "a folder";
}

// Makes `kind` at `path`, with its folder.
void make(NotARegularFile kind, const std::filesystem::path& path);

}  // namespace zumbrel::testing
