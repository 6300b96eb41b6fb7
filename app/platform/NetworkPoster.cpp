#include "app/platform/NetworkPoster.hpp"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace zumbrel {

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

    auto promise = std::make_shared<QPromise<PostOutcome>>();
    promise->start();
    auto aborted = std::make_shared<bool>(false);
    QNetworkReply* reply = manager_.post(request, body);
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
