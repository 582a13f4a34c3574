#pragma once

#include <QString>

namespace quenvarel {

// What a caller of the API client sees of any failure: six cases, each with a fixed user-facing text.
class APIError {
public:
    enum class Kind { conflict, server, authenticationFailed, accessRevoked, invalidResponse, offline };

    static APIError conflict(QString message) { return {Kind::conflict, 0, std::move(message)}; }
    static APIError server(qint64 statusCode, QString message) {
        return {Kind::server, statusCode, std::move(message)};
    }
    static APIError authenticationFailed() { return {Kind::authenticationFailed, 0, {}}; }
    static APIError accessRevoked() { return {Kind::accessRevoked, 0, {}}; }
    static APIError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }
    static APIError offline() { return {Kind::offline, 0, {}}; }

    Kind kind() const { return m_kind; }
    // The status of a `server` error; 0 otherwise.
    qint64 statusCode() const { return m_statusCode; }
    // The server's text of a `conflict` or `server` error; empty otherwise.
    const QString& message() const { return m_message; }
    // The text shown to the user.
    QString description() const;

    bool operator==(const APIError&) const = default;

private:
    APIError(Kind kind, qint64 statusCode, QString message)
        : m_kind(kind), m_statusCode(statusCode), m_message(std::move(message)) {}

    Kind m_kind;
    qint64 m_statusCode;
    QString m_message;
};

// The error of a non-2xx answer with the given message.
APIError errorForStatus(qint64 statusCode, const QString& message);

// The standard reason phrase of an HTTP status ("Internal Server Error").
QString reasonPhrase(qint64 statusCode);

} // namespace quenvarel
