#include "core/store/StoreError.hpp"

#include <utility>

#include "core/support/Shell.hpp"

namespace zumbrel {

StoreError::StoreError(Kind kind, std::string path, std::string detail, bool backupExists)
    : Error(sentence(kind, path, detail, backupExists)),
      kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)),
      backupExists_(backupExists) {}

StoreError StoreError::corrupt(std::string path, std::string detail, bool backupExists) {
    return StoreError(Kind::corrupt, std::move(path), std::move(detail), backupExists);
}

StoreError StoreError::lockTimeout(std::string path) {
    return StoreError(Kind::lockTimeout, std::move(path), {}, false);
}

StoreError StoreError::io(std::string path, std::string detail) {
    return StoreError(Kind::io, std::move(path), std::move(detail), false);
}

StoreError StoreError::missing(std::string path) {
    return StoreError(Kind::missing, std::move(path), {}, true);
}

std::string StoreError::sentence(Kind kind, const std::string& path, const std::string& detail,
                                 bool backupExists) {
    const auto restore = [&] {
        return " Restore the previous version with: " + Shell::command({"cp", path + ".bak", path});
    };
    switch (kind) {
    case Kind::corrupt: {
        std::string text = path + " is unreadable (" + detail + ").";
        if (backupExists) text += restore();
        return text;
    }
    case Kind::lockTimeout: return "Timed out waiting for lock " + path + ".";
    case Kind::io: return path + ": " + detail;
    case Kind::missing: return path + " is missing." + restore();
    }
    return path + ": " + detail;
}

}  // namespace zumbrel
