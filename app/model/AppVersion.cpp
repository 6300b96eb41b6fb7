/*
 * Builds the one-line version text: the configured build number becomes an optional first, so the
 * formatting can drop a suffix that would add nothing.
 */
#include "app/model/AppVersion.hpp"

#include "ZumbrelBuild.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {

std::optional<QString> AppVersion::build() {
    const QString number = QString::fromUtf8(ZUMBREL_BUILD_NUMBER);
    if (number.isEmpty()) return std::nullopt;
    return number;
}

QString AppVersion::line(const QString& version, const std::optional<QString>& build) {
    const QString line = QStringLiteral("Version ") + version;
    // Version "1.2" with build "57" gives "Version 1.2 (57)"; with build "1.2" it stays "Version
    // 1.2".
    if (!build || build->isEmpty() || *build == version) return line;
    return line + QStringLiteral(" (") + *build + QLatin1Char(')');
}

QString AppVersion::currentLine() {
    return line(QString::fromUtf8(ZumbrelVersion::current.data(), static_cast<qsizetype>(ZumbrelVersion::current.size())),
                build());
}

}  // namespace zumbrel
