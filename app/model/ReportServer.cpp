/*
 * Turns the address built into the program into an optional URL, and derives both endpoints from a
 * given server.
 */
#include "app/model/ReportServer.hpp"

#include "ZumbrelReportServer.hpp"

namespace zumbrel {

std::optional<QUrl> ReportServer::compiledIn() {
    const QString address = QString::fromUtf8(ZUMBREL_REPORT_SERVER_ADDRESS);
    if (address.isEmpty()) return std::nullopt;
    return QUrl(address);
}

QUrl ReportServer::reportEndpoint(const QUrl& server) {
    QUrl url = server;
    // Replaces any path `server` had; scheme, host and port stay.
    url.setPath(QStringLiteral("/v1/report"));
    return url;
}

QUrl ReportServer::usageEndpoint(const QUrl& server) {
    QUrl url = server;
    url.setPath(QStringLiteral("/v1/usage"));
    return url;
}

}  // namespace zumbrel
