#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/platform/NetworkPoster.hpp"
#include "app/reports/ReportsWiring.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "support/Json.hpp"
#include "support/Redaction.hpp"
#include "support/Redactor.hpp"

namespace zumbrel::network_poster_tests {
namespace {

using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;
using Failure = PostOutcome::Failure;
namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 (its subject alternative name) and its key, as PEM.
struct Identity {
    QByteArray certificate;
    QByteArray key;
};

Identity makeIdentity() {
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
             {NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    const auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, static_cast<qsizetype>(size));
        BIO_free(bio);
        return out;
    };
    Identity identity{pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); }),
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

// An HTTPS server on 127.0.0.1 that reads each request whole and answers with `answer`: a raw
// HTTP response, or nothing at all.
class Server {
public:
    explicit Server(const Identity& identity) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(identity.certificate, QSsl::Pem));
        config.setPrivateKey(QSslKey(identity.key, QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) serve(socket);
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }

    quint16 port() const { return server_.serverPort(); }
    std::optional<QByteArray> answer;
    std::vector<Received> received;

private:
    void serve(QSslSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            Received request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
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
            if (buffer->size() < end + 4 + length) return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            received.push_back(request);
            if (answer) socket->write(*answer);
        });
    }

    QSslServer server_;
};

QByteArray response(int status, const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nSet-Cookie: session=abc; Path=/\r\n" + extra +
           "Content-Length: 0\r\n\r\n";
}

class NetworkPosterTest : public ::testing::Test {
protected:
    Identity identity = makeIdentity();
    Server server{identity};

    QSslConfiguration trusting() const {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(QSslCertificate(identity.certificate, QSsl::Pem));
        return config;
    }

    QUrl address() const { return QUrl("https://127.0.0.1:" + QString::number(server.port())); }

    PostOutcome post(NetworkPoster& poster, const QByteArray& body) {
        auto posting = poster.post(body);
        EXPECT_TRUE(waitFor(posting.outcome, std::chrono::seconds(20)));
        return posting.outcome.result();
    }
};

TEST_F(NetworkPosterTest, AnswersOfTheServerForBothPosters) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    int plainConnections = 0;
    QObject::connect(&plain, &QTcpServer::pendingConnectionAvailable, [&] {
        while (plain.nextPendingConnection()) ++plainConnections;
    });
    struct Case {
        std::string what;
        std::optional<QByteArray> answer;
        PostOutcome expected;
    };
    const QByteArray redirect =
        response(302, "Location: http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/v1/report\r\n");
    const std::vector<Case> cases = {
        {"200", response(200), PostOutcome::answered(200)},
        {"204", response(204), PostOutcome::answered(204)},
        {"404", response(404), PostOutcome::answered(404)},
        {"429", response(429), PostOutcome::answered(429)},
        {"500", response(500), PostOutcome::answered(500)},
        {"302 to http", redirect, PostOutcome::answered(302)},
        {"never answered", std::nullopt, PostOutcome::failed(Failure::offline)},
    };
    struct Endpoint {
        QByteArray path;
        QByteArray header;
    };
    for (const Endpoint& endpoint : {Endpoint{"/v1/report", "content-type"}, Endpoint{"/v1/usage", "Content-Type"}}) {
        NetworkPoster poster(QUrl(address().toString() + endpoint.path), endpoint.header, std::chrono::milliseconds(700),
                             trusting());
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << endpoint.path.toStdString() << " " << c.what);
            server.answer = c.answer;
            server.received.clear();
            const QByteArray body = R"({"description":"It broke \u00e9 /x","n":1})";
            EXPECT_EQ(post(poster, body), c.expected);
            ASSERT_EQ(server.received.size(), 1u);
            const Received& request = server.received[0];
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, endpoint.path);
            EXPECT_EQ(request.header(endpoint.header), "application/json");
            EXPECT_EQ(request.body, body);
            // The cookie the last answer set is never sent back.
            EXPECT_FALSE(request.has("Cookie"));
        }
    }
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(plainConnections, 0);
}

TEST_F(NetworkPosterTest, RefusedAndUntrusted) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();
    NetworkPoster refused(QUrl("https://127.0.0.1:" + QString::number(nobody) + "/v1/report"), "content-type",
                          std::chrono::seconds(5), trusting());
    const PostOutcome outcome = post(refused, "{}");
    EXPECT_EQ(outcome.failure, Failure::other);
    EXPECT_EQ(outcome.message, "Connection refused.");

    // Without the test's certificate among the trusted ones the server is not believed.
    server.answer = response(204);
    NetworkPoster untrusting(QUrl(address().toString() + "/v1/report"), "content-type", std::chrono::seconds(5));
    const PostOutcome doubted = post(untrusting, "{}");
    EXPECT_EQ(doubted.failure, Failure::other);
    EXPECT_FALSE(doubted.message.empty());
    EXPECT_EQ(doubted.message.back(), '.');
    EXPECT_TRUE(server.received.empty());
}

TEST_F(NetworkPosterTest, AbortGivesUpAndSaysSo) {
    server.answer.reset();
    NetworkPoster poster(QUrl(address().toString() + "/v1/usage"), "Content-Type", std::chrono::seconds(15), trusting());
    auto posting = poster.post("{}");
    ASSERT_TRUE(spinUntil([&] { return !server.received.empty(); }));
    posting.abort();
    ASSERT_TRUE(waitFor(posting.outcome));
    EXPECT_EQ(posting.outcome.result(), PostOutcome::failed(Failure::aborted));
}

class ReportsEndToEnd : public testing::ModelFixture {};

TEST_F(ReportsEndToEnd, WiringTimeOutsAndADevelopmentBuild) {
    auto model = this->model();
    {
        ReportsWiring wiring(*model, QUrl("https://reports.example.com"));
        ASSERT_TRUE(wiring.reportPoster() && wiring.usagePoster());
        EXPECT_EQ(wiring.reportPoster()->timeout(), std::chrono::seconds(20));
        EXPECT_EQ(wiring.usagePoster()->timeout(), std::chrono::seconds(15));
        EXPECT_EQ(wiring.reportPoster()->endpoint(), QUrl("https://reports.example.com/v1/report"));
        EXPECT_EQ(wiring.usagePoster()->endpoint(), QUrl("https://reports.example.com/v1/usage"));
    }
    // A development build: the sentence, no request, nothing due and no notice.
    auto development = this->model();
    ReportsWiring none(*development, std::nullopt);
    EXPECT_EQ(none.reportPoster(), nullptr);
    auto report = development->makeReportModel(std::nullopt);
    report->setDescription("It broke.");
    report->setIncludeDiagnostics(false);
    ASSERT_TRUE(waitFor(report->send()));
    EXPECT_EQ(report->phase(), ReportModel::Phase::failed(std::string(AppModel::noReportServer)));
    EXPECT_EQ(development->usage().setSharing(true), std::nullopt);
    EXPECT_EQ(development->usage().due(), std::nullopt);
    EXPECT_FALSE(development->usageNoticeDue());
}

TEST_F(ReportsEndToEnd, NothingPrivateReachesTheServer) {
    const Identity identity = makeIdentity();
    Server server(identity);
    server.answer = response(204);
    const std::string project = (dir / "user" / "code" / "orchardline").string();
    fs::create_directories(project);
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        Project p;
        p.path = project;
        p.name = "Orchardline";
        config.projects.push_back(p);
    });
    const std::string token = "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const std::string home = (dir / "user").string();
    std::ofstream(paths.state() / "problems.json")
        << Json::array({Json{{"at", "2026-01-31T09:05:00.000Z"},
                             {"area", "launch"},
                             {"message", "failed in " + project + " for ann@example.org with " + token + " at " + home}}})
               .dump();
    auto model = this->model();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(identity.certificate, QSsl::Pem));
    NetworkPoster poster(QUrl("https://127.0.0.1:" + QString::number(server.port()) + "/v1/report"), "content-type",
                         std::chrono::seconds(20), config);
    model->postReport = poster.asPost();
    auto report = model->makeReportModel("couldn't read " + project + "/src/main.rs");
    report->setDescription("It broke.");
    ASSERT_TRUE(waitFor(report->send(), std::chrono::seconds(30)));
    ASSERT_EQ(report->phase().kind, ReportModel::Phase::Kind::sent) << report->phase().message;
    ASSERT_EQ(server.received.size(), 1u);
    const std::string body = server.received[0].body.toStdString();
    for (const std::string& secret : {project, std::string("orchardline"), std::string("Orchardline"),
                                      std::string("ann@example.org"), token, home})
        EXPECT_EQ(body.find(secret), std::string::npos) << secret << " in " << body;
    // Every text of the diagnostics is as the redactors leave it.
    const Json diagnostics = json::parse(body)["diagnostics"];
    ASSERT_TRUE(diagnostics.is_object());
    const Redactor redactor(Redactor::defaultHomes(paths.user()), {}, {});
    std::function<void(const Json&)> check = [&](const Json& value) {
        if (value.is_string()) {
            const auto text = value.get<std::string>();
            EXPECT_EQ(redactor.text(text), text);
            EXPECT_EQ(Redaction::clean(text), text);
        } else if (value.is_structured()) {
            for (const auto& child : value) check(child);
        }
    };
    check(diagnostics);
    EXPECT_EQ(diagnostics["attachedError"], "couldn't read <path>/src/main.rs");
}

}  // namespace
}  // namespace zumbrel::network_poster_tests
