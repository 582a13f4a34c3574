#pragma once

#include "api/api_error.h"
#include "api/envelopes.h"
#include "records/expected.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <optional>

namespace quenvarel {

struct QueryItem {
    QString name;
    QString value;
};

// The process-wide network session, created on first use and owned by the application object.
QNetworkAccessManager& sharedNetworkSession();

// `value` percent-encoded as a single path segment, so server-given text such as a team slug can never
// add path components; a dot segment is refused when the request is formed.
QString pathSegment(QStringView value);

// One request against the server: the base URL, the bearer token and where to send it. A plain value,
// built anew for each request.
class APIClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(60);

    // `session` defaults to the shared one; `timeout` is how long the exchange may stay silent.
    APIClient(QUrl baseURL, std::optional<QString> token, QNetworkAccessManager* session = nullptr,
              std::chrono::milliseconds timeout = kDefaultTimeout);

    // Sends the request and decodes the `data` of a success answer as T; any failure is one APIError.
    // `path` is relative to the base URL, without a leading slash; `body` is JSON text.
    template <class T>
    QCoro::Task<Expected<T, APIError>> request(QString path, QByteArray method = "GET",
                                               QList<QueryItem> queryItems = {},
                                               std::optional<QByteArray> body = std::nullopt) const {
        return requestDecoded<T>(*this, std::move(path), std::move(method), std::move(queryItems),
                                 std::move(body));
    }

    // The same exchange, returning the body of a 2xx answer undecoded.
    QCoro::Task<Expected<QByteArray, APIError>> send(QString path, QByteArray method = "GET",
                                                     QList<QueryItem> queryItems = {},
                                                     std::optional<QByteArray> body = std::nullopt) const;

    // The URL of `path` and `queryItems` under the base URL; absent when none can be formed.
    std::optional<QUrl> url(const QString& path, const QList<QueryItem>& queryItems) const;

    const QUrl& baseURL() const { return m_baseURL; }

private:
    // Coroutines take the client by value: a request never depends on the caller keeping it alive.
    template <class T>
    static QCoro::Task<Expected<T, APIError>> requestDecoded(APIClient client, QString path,
                                                             QByteArray method, QList<QueryItem> queryItems,
                                                             std::optional<QByteArray> body) {
        auto answer = co_await sendRequest(std::move(client), std::move(path), std::move(method),
                                           std::move(queryItems), std::move(body));
        if (!answer) {
            co_return Unexpected{answer.error()};
        }
        auto envelope = json::decode<DataEnvelope<T>>(*answer);
        if (!envelope) {
            co_return Unexpected{APIError::invalidResponse()};
        }
        co_return std::move(envelope->data);
    }

    static QCoro::Task<Expected<QByteArray, APIError>> sendRequest(APIClient client, QString path,
                                                                   QByteArray method,
                                                                   QList<QueryItem> queryItems,
                                                                   std::optional<QByteArray> body);

    QUrl m_baseURL;
    std::optional<QString> m_token;
    QNetworkAccessManager* m_session;
    std::chrono::milliseconds m_timeout;
};

} // namespace quenvarel
