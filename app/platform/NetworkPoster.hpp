#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QSslConfiguration>

#include <chrono>

#include "app/model/Posting.hpp"

namespace zumbrel {

// Posts JSON bodies to one HTTPS endpoint of the report server, on the GUI thread: no cookies
// sent or kept, no cache, no stored credentials, and no redirect to a less safe address. Each post
// is one delivery attempt: the body is never sent again on the poster's own initiative. A reply
// with an HTTP status answers with that status; no host, no connection, a time-out or a dropped
// connection count as offline; any other error gives the network's sentence.
class NetworkPoster final : public QObject {
    Q_OBJECT

public:
    // `contentTypeHeader` is the header's name as sent ("content-type" or "Content-Type");
    // `timeout` is the longest the transfer may stay without progress. `ssl` says which
    // certificates are trusted; certificate errors are never ignored.
    NetworkPoster(QUrl endpoint, QByteArray contentTypeHeader, std::chrono::milliseconds timeout,
                  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration(), QObject* parent = nullptr);

    Posting post(const QByteArray& body);

    // A `Post` over this poster, alive as long as the poster.
    Post asPost();

    const QUrl& endpoint() const { return endpoint_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    QUrl endpoint_;
    QByteArray contentTypeHeader_;
    std::chrono::milliseconds timeout_;
    QSslConfiguration ssl_;
    QNetworkAccessManager manager_;
};

}  // namespace zumbrel
