#pragma once

#include <QtCore/QUrl>

#include <optional>

namespace zumbrel {

// The report server this build sends problem reports and usage reports to: https://host[:port].
// A development build has none, and sends nothing.
struct ReportServer {
    static std::optional<QUrl> compiledIn();

    // The problem report's and the usage report's endpoints on `server`.
    static QUrl reportEndpoint(const QUrl& server);
    static QUrl usageEndpoint(const QUrl& server);
};

}  // namespace zumbrel
