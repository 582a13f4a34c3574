#pragma once

// Runs the real quenvarel-demo-server as a child process for a test, and drives its control API.
// Needs a QCoreApplication (QProcess does). Helpers block and throw std::runtime_error on failure,
// which GoogleTest reports with the message.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace quenvarel::testing {

struct DemoServerOptions {
    bool autoApprove = true;
    bool control = true;
    QString tlsCertFile; // both set: serve HTTPS
    QString tlsKeyFile;
    QString basePath; // for example "/prefix"
    QStringList extraArgs;
    bool forwardLog = false; // pass the server's log to this process's stderr instead of a file
    std::chrono::milliseconds startTimeout{10000};
};

// One request as the server received it.
struct RecordedRequest {
    QString method;
    QString path;                   // raw, still percent-encoded, including any base path
    QString query;                  // raw text after "?", empty when none
    QString target;                 // raw request target; contains "?" exactly when the client sent one
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    QString receivedAt; // the server's UTC wall clock, "HH:MM:SS.mmm"
    QString answer;     // the status sent, "dropped" or "closed"; empty while it is handled

    QString header(const QString& name) const { return headers.value(name.toLower()); }
    // The body as a JSON object (empty when it is not one).
    QJsonObject jsonBody() const;
};

// The next `count` requests that match method and path (or prefix) get this answer instead of
// the normal one. Paths are relative to the base URL, like "api/macos/v1/session".
struct Fault {
    QString method; // empty: any
    QString path;
    QString pathPrefix;
    int count = 1;
    std::optional<int> status; // with body and contentType
    QByteArray body;
    QString contentType;
    std::optional<int> delayMs;   // alone: answer normally after the delay
    bool drop = false;            // headers sent, then the connection closes mid-answer
    bool garbage = false;         // 200 with a body that is not JSON
    bool close = false;           // the connection closes before any byte of an answer
    QString redirect;             // a redirect there (302, or the status given)
    std::optional<int> trickleMs; // the answer's body in ten pieces, each after this pause
    bool handleFirst = false;     // carry the request out, then answer with the fault

    static Fault statusAnswer(QString path, int status, QByteArray body = {}, QString contentType = {});
    static Fault dropped(QString path);
    static Fault garbled(QString path);
    static Fault delayed(QString path, int delayMs);
    // The request is carried out, then its connection closes without a byte of the answer.
    static Fault closedAfterHandling(QString method, QString path);
    static Fault redirected(QString path, const QUrl& location, std::optional<int> status = std::nullopt);
    static Fault trickled(QString path, int pauseMs);
    QJsonObject toJson() const;
};

// A timer set directly, as if started elsewhere:
// server.setTimer(TimerSetup("acme", 1003, 10010).withNotes("x").withStartedSecondsAgo(600)).
struct TimerSetup {
    TimerSetup(QString teamSlug, qint64 project, qint64 task)
        : slug(std::move(teamSlug)), projectId(project), taskId(task) {}
    TimerSetup& withNotes(QString text) {
        notes = std::move(text);
        return *this;
    }
    TimerSetup& withStartedSecondsAgo(qint64 seconds) {
        startedSecondsAgo = seconds;
        return *this;
    }
    TimerSetup& withBillable(bool value) {
        billable = value;
        return *this;
    }
    TimerSetup& withPausedSecondsAgo(qint64 seconds) {
        pausedSecondsAgo = seconds;
        return *this;
    }
    TimerSetup& withTotalPauseSeconds(qint64 seconds) {
        totalPauseSeconds = seconds;
        return *this;
    }

    QString slug;
    qint64 projectId = 0;
    qint64 taskId = 0;
    QString notes; // null: the timer has no note
    qint64 startedSecondsAgo = 0;
    std::optional<bool> billable;
    std::optional<qint64> pausedSecondsAgo;
    std::optional<qint64> totalPauseSeconds;
};

struct ControlReply {
    int status = 0;
    QJsonObject body;
    QByteArray raw;
};

class DemoServer {
public:
    explicit DemoServer(DemoServerOptions options = {});
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // The first line the server printed, for example http://127.0.0.1:40123/ (ends with "/").
    QUrl baseUrl() const { return baseUrl_; }
    // baseUrl() with a relative path (and query) appended, for example url("api/macos/v1/session").
    QUrl url(const QString& relativePath) const;
    // What the server wrote to stderr so far (empty with forwardLog).
    QString logText() const;

    void reset();
    QString issueToken(std::optional<qint64> expiresInSeconds = std::nullopt);
    void revokeToken(const QString& token);
    void revokeMembership(const QString& slug);
    void renameTeam(const QString& slug, const QString& name);
    void renameProject(const QString& slug, qint64 projectId, const QString& name);
    void setSyncInterval(qint64 seconds);
    void advanceClock(qint64 seconds);
    // Replaces the running timer as if changed elsewhere; returns the new running_timer record.
    QJsonObject setTimer(const TimerSetup& timer);
    void clearTimer();
    // Bumps an entry's state_version as if changed elsewhere; returns the entry record.
    QJsonObject touchEntry(qint64 entryId);
    void injectFault(const Fault& fault);
    void clearFaults();
    QList<RecordedRequest> requests();
    void clearRequests();

    // Any control call: path below "_control/", JSON body (sent as {} when empty). Throws only when
    // the server cannot be reached.
    ControlReply control(const QByteArray& method, const QString& path, const QJsonObject& body = {});

private:
    QJsonObject controlOk(const QByteArray& method, const QString& path, const QJsonObject& body = {});
    [[noreturn]] void fail(const QString& message) const;

    DemoServerOptions options_;
    QTemporaryDir logDir_;
    std::unique_ptr<QProcess> process_;
    QUrl baseUrl_;
};

// Paths written by tests/support/make-test-ca.
struct TestCertificates {
    QString caCert;
    QString serverCert;
    QString serverKey;
    QString untrustedCert;
    QString untrustedKey;
};

// Creates a test CA, a server certificate for 127.0.0.1/localhost signed by it, and a self-signed
// certificate nobody vouches for, in directory. Throws on failure.
TestCertificates makeTestCertificates(const QString& directory);

} // namespace quenvarel::testing
