#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zumbrel {

// The hidden names under which a file is prepared beside its destination before a rename puts it
// in place: "." + the destination's name + "." + a new UUID (upper-case standard form) + a suffix
// such as ".tmp". The UUID keeps concurrent writers apart; the fixed shape lets whoever owns the
// destination recognise what an interrupted writer left behind.
struct TemporaryName {
    // A fresh such path beside `target`.
    static std::filesystem::path beside(const std::filesystem::path& target, std::string_view suffix);

    // Whether `name` has that shape for a destination named `targetName`.
    static bool isFor(std::string_view name, std::string_view targetName, std::string_view suffix);

    // The names of that shape in `target`'s folder; none when the folder cannot be listed.
    static std::vector<std::string> leftovers(const std::filesystem::path& target, std::string_view suffix);
};

}  // namespace zumbrel
