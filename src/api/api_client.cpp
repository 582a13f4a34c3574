#include "api/api_client.h"

#include "api/base_url.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace quenvarel {
namespace {

// How a transport failure reaches callers. Offline means there is no usable network: the connection
// was lost mid-exchange (also before any answer, which Qt reports as a body it could not send again),
// the exchange stayed silent past the timeout, or the network or the name service could not be
// reached (on Linux a dropped network first shows as a failed name lookup). Every other transport
// failure (refused connection, TLS failure, cancelled request, ...) is an unexpected response.
constexpr QNetworkReply::NetworkError kOfflineTransportErrors[] = {
    QNetworkReply::TimeoutError,
    QNetworkReply::RemoteHostClosedError,
    QNetworkReply::ContentReSendError,
    QNetworkReply::HostNotFoundError,
    QNetworkReply::TemporaryNetworkFailureError,
    QNetworkReply::NetworkSessionFailedError,
    QNetworkReply::UnknownNetworkError,
};

APIError transportError(QNetworkReply::NetworkError error) {
    const bool offline = std::find(std::begin(kOfflineTransportErrors), std::end(kOfflineTransportErrors),
                                   error) != std::end(kOfflineTransportErrors);
    return offline ? APIError::offline() : APIError::invalidResponse();
}

// Qt reports an HTTP answer with a non-2xx status as one of these codes; they are answers, not
// transport failures. ContentReSendError sits among them but means no answer came at all.
bool isStatusError(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::ContentReSendError) {
        return false;
    }
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

bool isDotSegment(QStringView encodedSegment) {
    const QString decoded = QUrl::fromPercentEncoding(encodedSegment.toUtf8());
    return decoded == u"." || decoded == u"..";
}

// The request body as Qt reads it, and the reason every request has one. When the connection a
// request went out on closes before any answer, Qt 6.4 sends the request again on a new connection
// (QHttpNetworkConnectionChannel retries up to three times on RemoteHostClosedError while it waits),
// though the server may already have carried it out. Before sending again Qt rewinds the body; this
// one cannot be rewound, so Qt gives up with ContentReSendError instead. Qt reads it as it is, without
// a buffered copy it could rewind, because the request says so and gives its length.
class SentOnceBody final : public QIODevice {
public:
    SentOnceBody(QByteArray bytes, QObject* parent) : QIODevice(parent), m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_position; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_position == m_bytes.size()) {
            return -1;
        }
        const qint64 count = std::min(maxSize, m_bytes.size() - m_position);
        std::memcpy(data, m_bytes.constData() + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

QNetworkAccessManager& sharedNetworkSession() {
    // Taken down as the application object begins to go, while it can still deliver what the manager's
    // HTTP thread sends on its way out. (As the application's child, the manager went only after the
    // application had let go of itself, and that thread, still running, could crash the exit.)
    static QNetworkAccessManager* session = [] {
        qAddPostRoutine([] {
            delete session;
            session = nullptr;
        });
        return new QNetworkAccessManager;
    }();
    return *session;
}

QString pathSegment(QStringView value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

APIClient::APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager* session,
                     std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL)), m_token(std::move(token)),
      m_session(session ? session : &sharedNetworkSession()), m_timeout(timeout) {}

std::optional<QUrl> APIClient::url(const QString& path, const QList<QueryItem>& queryItems) const {
    if (!isHttpsOrLoopbackURL(m_baseURL)) {
        return std::nullopt;
    }
    const auto segments = QStringView(path).split(u'/');
    if (std::any_of(segments.begin(), segments.end(),
                    [](QStringView segment) { return segment.isEmpty() || isDotSegment(segment); })) {
        return std::nullopt; // a path that would climb or skip components is not formed
    }

    QUrl url = m_baseURL;
    QString fullPath = m_baseURL.path(QUrl::FullyEncoded);
    if (!fullPath.endsWith(u'/')) {
        fullPath.append(u'/');
    }
    fullPath.append(path);
    url.setPath(fullPath, QUrl::TolerantMode);

    // A null query leaves no "?" at all; the base URL's own query and fragment are not part of API paths.
    url.setQuery(QString());
    url.setFragment(QString());
    if (!queryItems.isEmpty()) {
        QByteArray query;
        for (const QueryItem& item : queryItems) {
            if (!query.isEmpty()) {
                query.append('&');
            }
            query.append(QUrl::toPercentEncoding(item.name));
            query.append('=');
            query.append(QUrl::toPercentEncoding(item.value));
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<Expected<QByteArray, APIError>> APIClient::send(QString path, QByteArray method,
                                                            QList<QueryItem> queryItems,
                                                            std::optional<QByteArray> body) const {
    return sendRequest(*this, std::move(path), std::move(method), std::move(queryItems), std::move(body));
}

QCoro::Task<Expected<QByteArray, APIError>> APIClient::sendRequest(APIClient client, QString path,
                                                                   QByteArray method,
                                                                   QList<QueryItem> queryItems,
                                                                   std::optional<QByteArray> body) {
    const auto url = client.url(path, queryItems);
    if (!url) {
        co_return Unexpected{APIError::invalidResponse()};
    }

    QNetworkRequest request(*url);
    // Qt would otherwise follow a redirect to wherever it points, token and body included.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (client.m_token) {
        request.setRawHeader("Authorization", "Bearer " + client.m_token->toUtf8());
    }
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
    }
    // Sent at most once, with or without a body (then an empty one, "Content-Length: 0").
    const QByteArray bytes = body.value_or(QByteArray());
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* const upload = new SentOnceBody(bytes, nullptr);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        client.m_session->sendCustomRequest(request, method, upload));
    upload->setParent(reply.get());

    // The timeout counts silence: any progress in either direction starts it again.
    bool timedOut = false;
    auto* silence = new QTimer(reply.get());
    silence->setSingleShot(true);
    silence->setInterval(client.m_timeout);
    QObject::connect(silence, &QTimer::timeout, reply.get(), [&timedOut, replyObject = reply.get()] {
        timedOut = true;
        replyObject->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, silence, qOverload<>(&QTimer::start));
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, silence, qOverload<>(&QTimer::start));
    silence->start();

    co_await reply.get();
    silence->stop();

    if (timedOut) {
        co_return Unexpected{APIError::offline()};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const qint64 statusCode = status.isValid() ? status.toLongLong() : 0;
    // A redirect is never followed. Qt reports one that would need the body again (307, 308) as a
    // body it could not send again, but it is an answer all the same.
    if (statusCode >= 300 && statusCode <= 399) {
        co_return Unexpected{APIError::invalidResponse()};
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && !isStatusError(error)) {
        co_return Unexpected{transportError(error)};
    }
    if (!status.isValid()) {
        co_return Unexpected{APIError::invalidResponse()};
    }

    QByteArray answer = reply->readAll();
    if (statusCode >= 200 && statusCode <= 299) {
        co_return answer;
    }
    const auto envelope = json::decode<ErrorEnvelope>(answer);
    const QString message = envelope ? preferredErrorText(envelope->error) : reasonPhrase(statusCode);
    co_return Unexpected{errorForStatus(statusCode, message)};
}

} // namespace quenvarel
