#include <gtest/gtest.h>

#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ReportsWiring.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/platform/NetworkPoster.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/LoopbackServer.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/support/Json.hpp"
#include "core/support/Redaction.hpp"
#include "core/support/Redactor.hpp"

namespace zumbrel::network_poster_tests {
namespace {

using testing::ServerIdentity;
using testing::makeIdentity;
using testing::Received;
using testing::response;
using Server = testing::LoopbackServer;
using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;
using Failure = PostOutcome::Failure;
namespace fs = std::filesystem;

class NetworkPosterTest : public ::testing::Test {
protected:
    ServerIdentity identity = makeIdentity();
    Server server{identity};

    QSslConfiguration trusting() const { return testing::trusting(identity); }

    QUrl address() const { return server.address(); }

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
        testing::HangUp hangUp = testing::HangUp::no;
    };
    const QByteArray redirect =
        response(302, "Location: http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/v1/report\r\n");
    // A redirect that keeps the method would deliver the body a second time, to another address.
    const QByteArray resend = response(307, "Location: " + address().toString().toUtf8() + "/v1/elsewhere\r\n");
    const std::vector<Case> cases = {
        {"200", response(200), PostOutcome::answered(200)},
        {"204", response(204), PostOutcome::answered(204)},
        {"404", response(404), PostOutcome::answered(404)},
        {"429", response(429), PostOutcome::answered(429)},
        {"500", response(500), PostOutcome::answered(500)},
        {"302 to http", redirect, PostOutcome::answered(302)},
        {"307 to https", resend, PostOutcome::answered(307)},
        {"never answered", std::nullopt, PostOutcome::failed(Failure::offline)},
        // One post is one delivery: the body was read, so it is not sent again on a new connection.
        {"closed unanswered", std::nullopt, PostOutcome::failed(Failure::offline), testing::HangUp::orderly},
        {"cut off unanswered", std::nullopt, PostOutcome::failed(Failure::offline), testing::HangUp::abrupt},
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
            server.hangUp = c.hangUp;
            server.received.clear();
            const QByteArray body = R"({"description":"It broke \u00e9 /x","n":1})";
            EXPECT_EQ(post(poster, body), c.expected);
            if (c.hangUp != testing::HangUp::no) spinFor(std::chrono::milliseconds(200));  // a late resend shows too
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

// The body goes out as it is read, once: the largest report the window lets go arrives whole.
TEST_F(NetworkPosterTest, TheLargestReportArrivesWhole) {
    server.answer = response(204);
    NetworkPoster poster(QUrl(address().toString() + "/v1/report"), "content-type", std::chrono::seconds(20),
                         trusting());
    QByteArray body = R"({"description":")";
    for (int i = 0; body.size() < 65536 - 2; ++i) body += char('a' + i % 26);
    body += R"("})";
    ASSERT_EQ(body.size(), 65536);
    EXPECT_EQ(post(poster, body), PostOutcome::answered(204));
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].header("Content-Length"), "65536");
    EXPECT_EQ(server.received[0].body, body);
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
    {
        AppModel::Ports ports;
        ReportsWiring wiring(QUrl("https://reports.example.com"));
        wiring.fill(ports);
        auto model = this->model(ports);
        wiring.wire(*model);
        ASSERT_TRUE(wiring.reportPoster() && wiring.usagePoster());
        EXPECT_EQ(wiring.reportPoster()->timeout(), std::chrono::seconds(20));
        EXPECT_EQ(wiring.usagePoster()->timeout(), std::chrono::seconds(15));
        EXPECT_EQ(wiring.reportPoster()->endpoint(), QUrl("https://reports.example.com/v1/report"));
        EXPECT_EQ(wiring.usagePoster()->endpoint(), QUrl("https://reports.example.com/v1/usage"));
    }
    // A development build: the sentence, no request, nothing due and no notice.
    AppModel::Ports ports;
    ReportsWiring none(std::nullopt);
    none.fill(ports);
    auto development = this->model(ports);
    none.wire(*development);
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
    const ServerIdentity identity = makeIdentity();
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
        << Json::array(
               {Json{{"at", "2026-01-31T09:05:00.000Z"},
                     {"area", "launch"},
                     {"message", "failed in " + project + " for ann@example.org with " + token + " at " + home}}})
               .dump();
    NetworkPoster poster(QUrl(server.address().toString() + "/v1/report"), "content-type", std::chrono::seconds(20),
                         testing::trusting(identity));
    AppModel::Ports ports;
    ports.postReport = poster.asPost();
    auto model = this->model(ports);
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
