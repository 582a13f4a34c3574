/*
 * Turns an HTTP status and its message into one of the client's error cases, and an error case
 * into the text the user sees. The API client passes a non-2xx answer's status here after dealing
 * with 3xx itself; the message comes from the error body or, when that does not decode, from the
 * reason phrase. The functions share no state, and a message once stored in an error is not
 * changed here.
 */
#include "api/api_error.h"

namespace quenvarel {

QString APIError::description() const {
    switch (m_kind) {
    // Shown as stored: these are the two cases whose factories take a message, so the others need
    // a fixed sentence.
    case Kind::conflict:
    case Kind::server:
        return m_message;
    case Kind::authenticationFailed:
        return QStringLiteral("Please sign in again.");
    case Kind::accessRevoked:
        return QStringLiteral("You no longer have access to this team.");
    case Kind::invalidResponse:
        return QStringLiteral("Quenvarel returned an unexpected response.");
    case Kind::offline:
        return QStringLiteral("You’re offline. This action needs a connection.");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a Kind
    // added without a text; getting here at run time would be undefined behaviour.
    Q_UNREACHABLE();
    return {};
}

APIError errorForStatus(qint64 statusCode, const QString& message) {
    switch (statusCode) {
    // The message is dropped for 401, 419 and 403, because their description does not depend on
    // it.
    case 401:
    case 419:
        return APIError::authenticationFailed();
    case 403:
        return APIError::accessRevoked();
    case 409:
        return APIError::conflict(message);
    case 422:
        // A validation answer saying the timer or entry changed after the version the client saw is
        // a version conflict like 409.
        if (message.contains(u"changed after", Qt::CaseInsensitive)) {
            return APIError::conflict(message);
        }
        break;
    default:
        break;
    }
    // Reached by a 422 without the wording above and by every status not listed: 404 with "Not
    // Found" becomes a server error that keeps both the code 404 and the text.
    return APIError::server(statusCode, message);
}

QString reasonPhrase(qint64 statusCode) {
    struct Phrase {
        qint64 status;
        const char* text;
    };
    static constexpr Phrase phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
        {511, "Network Authentication Required"},
    };
    for (const Phrase& phrase : phrases) {
        if (phrase.status == statusCode) {
            return QString::fromLatin1(phrase.text);
        }
    }
    // Integer division leaves the class of a status the table lacks: 418 / 100 is 4, so it reads
    // "Client Error", while 0 or 600 falls to the default.
    switch (statusCode / 100) {
    case 1:
        return QStringLiteral("Informational");
    case 2:
        return QStringLiteral("Success");
    case 3:
        return QStringLiteral("Redirection");
    case 4:
        return QStringLiteral("Client Error");
    case 5:
        return QStringLiteral("Server Error");
    default:
        return QStringLiteral("Unknown Status");
    }
}

} // namespace quenvarel
