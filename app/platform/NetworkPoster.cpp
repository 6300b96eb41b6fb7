#include "app/platform/NetworkPoster.hpp"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace zumbrel {

namespace {

// A request body that can be read once. Qt sends a request again on a new connection when the
// server closed the old one without answering, even after the server read the whole body; for a
// post that would deliver the same report twice or more. The network code can't rewind a body
// like this one, so it gives up instead, and the post ends as a dropped connection. For the same
// reason a redirect that keeps the method (307, 308) is not followed: its status is the answer.
class OnceReadBody final : public QIODevice {
public:
    explicit OnceReadBody(QByteArray body) : body_(std::move(body)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return body_.size() - read_ + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 count = std::min(most, body_.size() - read_);
        std::memcpy(data, body_.constData() + read_, static_cast<std::size_t>(count));
        read_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray body_;
    qint64 read_ = 0;
};

}  // namespace

NetworkPoster::NetworkPoster(QUrl endpoint, QByteArray contentTypeHeader, std::chrono::milliseconds timeout,
                             QSslConfiguration ssl, QObject* parent)
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      contentTypeHeader_(std::move(contentTypeHeader)),
      timeout_(timeout),
      ssl_(std::move(ssl)) {
    manager_.setCookieJar(nullptr);
    manager_.setCache(nullptr);
}

Posting NetworkPoster::post(const QByteArray& body) {
    QNetworkRequest request(endpoint_);
    request.setRawHeader(contentTypeHeader_, "application/json");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    request.setSslConfiguration(ssl_);
    // Each post is one delivery attempt: the body goes as it is read, unbuffered, so it can't be
    // sent a second time.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    auto promise = std::make_shared<QPromise<PostOutcome>>();
    promise->start();
    auto aborted = std::make_shared<bool>(false);
    auto* once = new OnceReadBody(body);
    QNetworkReply* reply = manager_.post(request, once);
    once->setParent(reply);
    connect(reply, &QNetworkReply::finished, reply, [reply, promise, aborted] {
        reply->deleteLater();
        PostOutcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*aborted) {
            outcome = PostOutcome::failed(PostOutcome::Failure::aborted);
        } else if (status.isValid()) {
            outcome = PostOutcome::answered(status.toInt());
        } else {
            switch (reply->error()) {
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::TimeoutError:
            case QNetworkReply::OperationCanceledError:  // the transfer time-out
            case QNetworkReply::RemoteHostClosedError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::ContentReSendError:  // closed unanswered; see OnceReadBody
                outcome = PostOutcome::failed(PostOutcome::Failure::offline);
                break;
            default: {
                std::string message = reply->errorString().toStdString();
                if (!message.empty() && message.back() != '.') message += '.';
                outcome = PostOutcome::failed(PostOutcome::Failure::other, std::move(message));
            }
            }
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return {promise->future(), [reply = QPointer<QNetworkReply>(reply), aborted] {
                if (!reply || reply->isFinished()) return;
                *aborted = true;
                reply->abort();
            }};
}

Post NetworkPoster::asPost() {
    return [self = QPointer<NetworkPoster>(this)](const QByteArray& body) {
        if (!self) return settledPosting(PostOutcome::failed(PostOutcome::Failure::aborted));
        return self->post(body);
    };
}

}  // namespace zumbrel
