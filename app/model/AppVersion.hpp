#pragma once

#include <QtCore/QString>

#include <optional>

namespace zumbrel {

// Which Zumbrel this is: the version of the system and the number of the build that made it.
struct AppVersion {
    // The build number this app was configured with; none when the build set none (an empty
    // number counts as none).
    static std::optional<QString> build();

    // "Version " and the version, then the build in parentheses unless it is none, empty or the
    // version itself (compared exactly, so "1.0B" differs from "1.0b").
    static QString line(const QString& version, const std::optional<QString>& build);

    // The line of this app: its version and `build()`.
    static QString currentLine();
};

}  // namespace zumbrel
