/*
 * Builds JSON requests, sends them over HTTP and returns the answers in a form that assertions can
 * read. A test calls the fixture's get, post or patch, which add the current token and pass a
 * relative path to a short-lived HttpClient; that returns a Reply whose accessors parse the body
 * on demand. The server sits in a static pointer shared by the tests of a suite, while the token
 * belongs to one test and is issued after the reset. The body builders draw a new operation id at
 * each call, so a test that repeats an operation has to keep the body it sent.
 */
#pragma once

// Shared pieces of the demo-server contract tests: one server per test suite, reset before every
// test, and a plain httplib client so the tests see exactly what goes over the wire.

#include "demo_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <optional>
#include <string>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quenvarel::testing {

struct Reply {
    int status = 0; // 0 when the exchange failed
    std::string body;
    httplib::Headers headers;
    httplib::Error error = httplib::Error::Success;

    // A body that is not a JSON object, such as an HTML page or the empty body of a failed
    // exchange, parses to an empty object, and the accessors below then yield empty values.
    QJsonObject json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }
    QJsonObject data() const { return json().value("data").toObject(); }
    QString message() const { return json().value("error").toObject().value("message").toString(); }
    QJsonObject details() const { return json().value("error").toObject().value("details").toObject(); }
    // A missing header and one with an empty value both come back as an empty string.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << "HTTP " << reply.status << " " << reply.body.substr(0, 600);
}

// Requests against the server's base URL; paths are relative to it.
class HttpClient {
public:
    // The base URL is split in two: httplib gets scheme, host and port, while the path becomes a
    // prefix for each target. Paths given to send() have no leading slash, so the base path has to
    // end with one.
    explicit HttpClient(const QUrl& baseUrl, std::optional<std::string> caCertFile = std::nullopt)
        : basePath_(baseUrl.path().toStdString()),
          client_(baseUrl.adjusted(QUrl::RemovePath).toString().toStdString()) {
        client_.set_read_timeout(30, 0);
        client_.set_url_encode(false); // tests send targets exactly as written
        if (caCertFile)
            client_.set_ca_cert_path(caCertFile->c_str());
        else
            client_.enable_server_certificate_verification(false);
    }

    // GET and DELETE ignore the body, and a method name other than GET, DELETE or PATCH goes out
    // as POST. An empty token leaves the Authorization header out, which makes the request
    // anonymous.
    Reply send(const std::string& method, const std::string& path,
               const std::optional<std::string>& body = {}, const QString& token = {},
               const std::string& contentType = "application/json") {
        httplib::Headers headers{{"Accept", "application/json"}};
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        const std::string target = basePath_ + path;
        httplib::Result result = [&] {
            if (method == "GET")
                return client_.Get(target, headers);
            if (method == "DELETE")
                return client_.Delete(target, headers);
            const std::string payload = body.value_or("");
            if (method == "PATCH")
                return client_.Patch(target, headers, payload, contentType);
            return client_.Post(target, headers, payload, contentType);
        }();
        Reply reply;
        // The result is empty only when no response arrived; a 4xx or 5xx answer still carries a
        // status and body.
        if (!result) {
            reply.error = result.error();
            return reply;
        }
        reply.status = result->status;
        reply.body = result->body;
        reply.headers = result->headers;
        return reply;
    }

    Reply send(const std::string& method, const std::string& path, const QJsonObject& body,
               const QString& token) {
        return send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), token);
    }

    httplib::Client& raw() { return client_; }

private:
    std::string basePath_;
    httplib::Client client_;
};

inline QString newOperationId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Passing a timer id means "stop this one and start mine"; passing nullopt means the client saw no
// running timer, and the id key is then left out, not sent as null.
inline QJsonObject startBody(qint64 projectId, qint64 taskId, std::optional<qint64> expectedRunningId) {
    QJsonObject body{{"project_id", projectId},
                     {"task_id", taskId},
                     {"billable", true},
                     {"stop_current", expectedRunningId.has_value()},
                     {"operation_id", newOperationId()},
                     {"state_observed", true}};
    if (expectedRunningId)
        body["expected_active_timer_id"] = *expectedRunningId;
    return body;
}

inline QJsonObject stopBody(const QString& endedAt, qint64 expectedStateVersion,
                            std::optional<QString> notes = std::nullopt) {
    QJsonObject body{{"operation_id", newOperationId()},
                     {"ended_at", endedAt},
                     {"expected_state_version", expectedStateVersion}};
    if (notes)
        body["notes"] = *notes;
    return body;
}

class ServerContractTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { server_ = std::make_unique<DemoServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // The token is issued after the reset, so it belongs to the state the test starts from.
        server().reset();
        token_ = server().issueToken();
    }

    static DemoServer& server() { return *server_; }
    HttpClient http() const { return HttpClient(server().baseUrl()); }

    Reply get(const std::string& path) { return http().send("GET", path, std::nullopt, token_); }
    Reply post(const std::string& path, const QJsonObject& body) {
        return http().send("POST", path, body, token_);
    }
    Reply patch(const std::string& path, const QJsonObject& body) {
        return http().send("PATCH", path, body, token_);
    }

    // EXPECT is used because ASSERT cannot return from a function with a result; after a failure
    // the caller goes on with an empty or partial object.
    QJsonObject today(const std::string& slug = "acme") {
        const Reply reply = get("api/macos/v1/teams/" + slug + "/today");
        EXPECT_EQ(reply.status, 200) << reply;
        return reply.data();
    }
    QJsonObject runningTimer() { return today().value("running_timer").toObject(); }

    // A running timer as a state to compare: its tracked seconds grow while the test runs.
    static QJsonObject timerState(const QJsonValue& timer) {
        QJsonObject state = timer.toObject();
        state.remove(QStringLiteral("effective_duration_seconds"));
        return state;
    }

    // Returns an empty object when the day has no such entry, so callers test isEmpty().
    static QJsonObject entryWithId(const QJsonObject& day, qint64 id) {
        for (const auto& entry : day.value("entries").toArray()) {
            if (entry.toObject().value("id").toInteger() == id)
                return entry.toObject();
        }
        return {};
    }

    static inline std::unique_ptr<DemoServer> server_;
    QString token_;
};

} // namespace quenvarel::testing
