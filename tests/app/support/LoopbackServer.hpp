/*
 * Runs a TLS server inside the test process, on a port the system picks. makeIdentity creates the
 * key and certificate, LoopbackServer presents them, and trusting builds the client configuration
 * that accepts them. Each connection gathers bytes in its own buffer until a request is whole; the
 * request is then recorded and handled by the answer and hangUp values of that moment. All of this
 * runs from Qt signals, so nothing is served unless the event loop runs.
 */
#pragma once

// A loopback HTTPS server for the tests of what the app posts: a throw-away certificate for
// 127.0.0.1, the requests as the server read them, and the answer it gives.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zumbrel::testing {

// A self-signed certificate for 127.0.0.1 (its subject alternative name) and its key, as PEM.
struct ServerIdentity {
    QByteArray certificate;
    QByteArray key;
};

inline ServerIdentity makeIdentity() {
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    X509* certificate = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that may carry the extensions
    // added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from one hour ago until one day ahead, in seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The name is the certificate's own subject, edited in place; using it as issuer too makes the
    // certificate self-issued. The common name has to be added first, because the issuer is a
    // copy.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Clients match the address they dialled against the alternative name, and the CA constraint
    // lets the certificate act as its own trust anchor.
    for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
             {NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(extension);
    }
    // The signature covers every field and extension, so it comes after all of them are set.
    X509_sign(certificate, key, EVP_sha256());
    const auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        // The data pointer belongs to the BIO, so the bytes are copied out before it is freed.
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, static_cast<qsizetype>(size));
        BIO_free(bio);
        return out;
    };
    ServerIdentity identity{pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); }),
                      pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); })};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

// One request as the server read it.
struct Received {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        // The first match wins, whatever its case. An absent header and an empty one both give an
        // empty array; has tells them apart.
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
    bool has(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

// How the server closes a connection after reading a request, leaving it unanswered: not at all,
// in order (the TLS session first), or abruptly.
enum class HangUp { no, orderly, abrupt };

// An HTTPS server on 127.0.0.1 that reads each request whole and answers with `answer`: a raw
// HTTP response, or nothing at all; unless it hangs up.
class LoopbackServer {
public:
    explicit LoopbackServer(const ServerIdentity& identity) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(identity.certificate, QSsl::Pem));
        // The key is read as an elliptic-curve one, matching the curve makeIdentity generates; an
        // identity with another kind of key would not load.
        config.setPrivateKey(QSslKey(identity.key, QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) serve(socket);
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }

    quint16 port() const { return server_.serverPort(); }
    // https://127.0.0.1:<port>
    QUrl address() const { return QUrl("https://127.0.0.1:" + QString::number(port())); }
    // Read as each request completes, so a test can change it between requests; unset, the
    // connection stays open without a reply.
    std::optional<QByteArray> answer;
    HangUp hangUp = HangUp::no;
    // Filled before any reply or hang-up, so requests that get no answer are listed too.
    std::vector<Received> received;

private:
    void serve(QSslSocket* socket) {
        // Shared with the readyRead handler, which keeps the partial request alive between
        // signals.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // TCP may deliver a request in pieces; until the blank line that ends the headers is
            // there, wait for more.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            Received request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Splitting at the line feed leaves a carriage return on each line, which trimming
            // removes. A missing method or path comes out empty.
            const QList<QByteArray> first = lines.front().trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0) continue;
                const QByteArray key = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({key, value});
                if (key.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
            }
            // With the headers ending at offset 120 and a content length of 10, the request is
            // whole at 134 bytes: 120, the 4-byte separator and the body. Without a content length
            // the body counts as empty.
            if (buffer->size() < end + 4 + length) return;
            request.body = buffer->mid(end + 4, length);
            // Only this request's bytes go, so the next one on the same connection is parsed from
            // its own first line.
            buffer->remove(0, end + 4 + length);
            received.push_back(request);
            if (hangUp == HangUp::orderly)
                socket->disconnectFromHost();
            else if (hangUp == HangUp::abrupt)
                socket->abort();
            else if (answer)
                socket->write(*answer);
        });
    }

    QSslServer server_;
};

// A bodiless response with the given status that also sets a cookie, which a client that keeps
// cookies would send back later. Each header line in `extra` must end in CRLF, since the length
// header follows directly.
inline QByteArray response(int status, const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nSet-Cookie: session=abc; Path=/\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

// A client configuration that trusts the identity's certificate.
inline QSslConfiguration trusting(const ServerIdentity& identity) {
    // Works on a copy of the default configuration, so only requests given the result accept the
    // test certificate.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(identity.certificate, QSsl::Pem));
    return config;
}

}  // namespace zumbrel::testing
