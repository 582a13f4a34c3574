/*
 * Starts a demo server as a child process, learns its address from the first line of its standard
 * output, and steers it over HTTP through paths below "_control/". Construction must finish before
 * any other call, because every URL is built from the base URL read there. The named helpers go
 * through controlOk(), which turns a status outside 200 to 299 into an exception, while control()
 * hands any status back to the caller. Failures of the server object pass through fail(), which
 * appends the end of the server's log. Fault and TimerSetup values are turned into JSON bodies for
 * these calls.
 */
#include "demo_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <httplib.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>

namespace quenvarel::testing {

namespace {

// Shared by the constructor, which sends stderr here, and logText(), which reads it back, so both
// use the same file.
QString logFileName(const QTemporaryDir& directory) {
    return directory.filePath(QStringLiteral("server.log"));
}

} // namespace

// A body that does not parse, or whose top level is an array, gives an empty object rather than an
// error.
QJsonObject RecordedRequest::jsonBody() const {
    return QJsonDocument::fromJson(body).object();
}

// Like the other factories, this sets only what its fault needs. The defaults keep the rest out of
// toJson(), and count stays 1, so the fault applies once unless the caller raises it.
Fault Fault::statusAnswer(QString path, int status, QByteArray body, QString contentType) {
    Fault fault;
    fault.path = std::move(path);
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

Fault Fault::dropped(QString path) {
    Fault fault;
    fault.path = std::move(path);
    fault.drop = true;
    return fault;
}

Fault Fault::garbled(QString path) {
    Fault fault;
    fault.path = std::move(path);
    fault.garbage = true;
    return fault;
}

Fault Fault::delayed(QString path, int delayMs) {
    Fault fault;
    fault.path = std::move(path);
    fault.delayMs = delayMs;
    return fault;
}

Fault Fault::closedAfterHandling(QString method, QString path) {
    Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.close = true;
    fault.handleFirst = true;
    return fault;
}

// The location is stored fully percent-encoded. Without a status the key is left out of the JSON,
// which leaves the choice of redirect code to the server.
Fault Fault::redirected(QString path, const QUrl& location, std::optional<int> status) {
    Fault fault;
    fault.path = std::move(path);
    fault.redirect = location.toString(QUrl::FullyEncoded);
    fault.status = status;
    return fault;
}

Fault Fault::trickled(QString path, int pauseMs) {
    Fault fault;
    fault.path = std::move(path);
    fault.trickleMs = pauseMs;
    return fault;
}

// Unset fields are left out instead of being sent as empty values. For example, delayed("a", 250)
// becomes {"count":1,"path":"a","delay_ms":250}.
QJsonObject Fault::toJson() const {
    QJsonObject json{{"count", count}};
    if (!method.isEmpty())
        json["method"] = method;
    if (!path.isEmpty())
        json["path"] = path;
    if (!pathPrefix.isEmpty())
        json["path_prefix"] = pathPrefix;
    // The body and content type travel only together with a status; without one they are silently
    // left out. The body is sent as a JSON string, so it has to be UTF-8 text.
    if (status) {
        json["status"] = *status;
        if (!body.isEmpty())
            json["body"] = QString::fromUtf8(body);
        if (!contentType.isEmpty())
            json["content_type"] = contentType;
    }
    // This tests whether a value is present, not whether it is nonzero, so a delay of 0 is still
    // sent.
    if (delayMs)
        json["delay_ms"] = *delayMs;
    if (drop)
        json["drop"] = true;
    if (garbage)
        json["garbage"] = true;
    if (close)
        json["close"] = true;
    if (!redirect.isEmpty())
        json["redirect"] = redirect;
    if (trickleMs)
        json["trickle_ms"] = *trickleMs;
    if (handleFirst)
        json["handle_first"] = true;
    return json;
}

DemoServer::DemoServer(DemoServerOptions options) : options_(std::move(options)) {
    if (QCoreApplication::instance() == nullptr)
        throw std::runtime_error("DemoServer needs a QCoreApplication (QProcess relies on it)");
    if (!logDir_.isValid())
        throw std::runtime_error("DemoServer could not create a temporary directory for the server log");

    // Port 0 lets the system pick a free port, so servers running at the same time do not collide.
    // The real port is known only from the line read back below.
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (options_.control)
        arguments << QStringLiteral("--control");
    if (options_.autoApprove)
        arguments << QStringLiteral("--auto-approve");
    if (!options_.tlsCertFile.isEmpty())
        arguments << QStringLiteral("--tls-cert") << options_.tlsCertFile << QStringLiteral("--tls-key")
                  << options_.tlsKeyFile;
    if (!options_.basePath.isEmpty())
        arguments << QStringLiteral("--base-path") << options_.basePath;
    // Extra arguments come last, after the options derived from the other settings.
    arguments << options_.extraArgs;

    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral(QUENVAREL_DEMO_SERVER_PATH));
    process_->setArguments(arguments);
    // Only stderr is redirected in either mode. Standard output stays piped to this process,
    // because the base URL arrives there.
    if (options_.forwardLog)
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_->setStandardErrorFile(logFileName(logDir_));
    // If the test process dies, the server goes with it instead of lingering on its port.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start(QIODevice::ReadOnly);
    if (!process_->waitForStarted(static_cast<int>(options_.startTimeout.count())))
        fail(QStringLiteral("could not start %1: %2").arg(process_->program(), process_->errorString()));

    // The deadline starts once the process is running, so starting and printing the URL may each
    // take up to startTimeout.
    const QDeadlineTimer deadline(options_.startTimeout);
    // A complete line is looked for before the process state, so a line already received is
    // accepted even if the server has exited since.
    while (!process_->canReadLine()) {
        if (process_->state() != QProcess::Running)
            fail(QStringLiteral("the demo server exited before printing its base URL"));
        if (deadline.hasExpired())
            fail(QStringLiteral("the demo server printed no base URL within %1 ms")
                     .arg(options_.startTimeout.count()));
        // The wait is kept at 1 ms or more because a negative timeout would block without limit.
        // Waking without a full line just goes round the loop again.
        process_->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    const QString line = QString::fromUtf8(process_->readLine()).trimmed();
    baseUrl_ = QUrl(line, QUrl::StrictMode);
    // url() and control() append to the base URL as plain text, so the final slash is required.
    if (!baseUrl_.isValid() || !line.endsWith('/'))
        fail(QStringLiteral("the demo server's first line is not a base URL: %1").arg(line));
}

DemoServer::~DemoServer() {
    // Asks for a normal exit first and kills the process only if it is still running after five
    // seconds.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

QUrl DemoServer::url(const QString& relativePath) const {
    return QUrl(baseUrl_.toString() + relativePath, QUrl::StrictMode);
}

QString DemoServer::logText() const {
    QFile file(logFileName(logDir_));
    // With forwardLog nothing creates the file, so opening it fails and the text is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void DemoServer::fail(const QString& message) const {
    QString text = QStringLiteral("DemoServer: ") + message;
    const QString log = logText();
    // Only the last 4000 characters are quoted, which keeps the message readable and shows what
    // happened just before the failure.
    if (!log.isEmpty())
        text += QStringLiteral("\n--- server log ---\n") + log.right(4000);
    throw std::runtime_error(text.toStdString());
}

ControlReply DemoServer::control(const QByteArray& method, const QString& path, const QJsonObject& body) {
    const QString origin = baseUrl_.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString();
    httplib::Client client(origin.toStdString());
    client.set_read_timeout(30, 0);
    // The control channel is test plumbing over loopback; what is under test is the client's trust.
    client.enable_server_certificate_verification(false);

    const std::string target = (baseUrl_.path() + QStringLiteral("_control/") + path).toStdString();
    // Only POST sends this payload; a body given with GET or DELETE is ignored.
    const std::string payload = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    const auto send = [&]() -> httplib::Result {
        if (method == "GET")
            return client.Get(target);
        if (method == "POST")
            return client.Post(target, payload, "application/json");
        if (method == "DELETE")
            return client.Delete(target);
        // fail() never returns, so the lambda needs no result here. Method names are compared
        // case-sensitively.
        fail(QStringLiteral("unsupported control method %1").arg(QString::fromUtf8(method)));
    };
    const httplib::Result result = send();
    // A false result means no HTTP response was obtained. Error statuses such as 404 are still
    // results and reach the caller.
    if (!result)
        fail(QStringLiteral("control %1 %2 failed: %3")
                 .arg(QString::fromUtf8(method), path,
                      QString::fromStdString(httplib::to_string(result.error()))));

    ControlReply reply;
    reply.status = result->status;
    // The raw bytes are kept beside the parsed object so that controlOk() can quote an answer that
    // is not JSON.
    reply.raw = QByteArray::fromStdString(result->body);
    reply.body = QJsonDocument::fromJson(reply.raw).object();
    return reply;
}

QJsonObject DemoServer::controlOk(const QByteArray& method, const QString& path, const QJsonObject& body) {
    const ControlReply reply = control(method, path, body);
    if (reply.status < 200 || reply.status > 299)
        fail(QStringLiteral("control %1 %2 answered %3: %4")
                 .arg(QString::fromUtf8(method), path, QString::number(reply.status),
                      QString::fromUtf8(reply.raw)));
    return reply.body;
}

void DemoServer::reset() {
    controlOk("POST", QStringLiteral("reset"));
}

QString DemoServer::issueToken(std::optional<qint64> expiresInSeconds) {
    QJsonObject body;
    // Without a value the key is absent and the server decides the lifetime. Zero and negative
    // values are sent as given.
    if (expiresInSeconds)
        body["expires_in_seconds"] = *expiresInSeconds;
    return controlOk("POST", QStringLiteral("tokens"), body).value("token").toString();
}

void DemoServer::revokeToken(const QString& token) {
    controlOk("POST", QStringLiteral("revoke-token"), {{"token", token}});
}

void DemoServer::revokeMembership(const QString& slug) {
    controlOk("POST", QStringLiteral("revoke-membership"), {{"slug", slug}});
}

void DemoServer::renameTeam(const QString& slug, const QString& name) {
    controlOk("POST", QStringLiteral("rename-team"), {{"slug", slug}, {"name", name}});
}

void DemoServer::renameProject(const QString& slug, qint64 projectId, const QString& name) {
    controlOk("POST", QStringLiteral("rename-project"),
              {{"slug", slug}, {"project_id", projectId}, {"name", name}});
}

void DemoServer::setSyncInterval(qint64 seconds) {
    controlOk("POST", QStringLiteral("sync-interval"), {{"seconds", seconds}});
}

void DemoServer::advanceClock(qint64 seconds) {
    controlOk("POST", QStringLiteral("advance-clock"), {{"seconds", seconds}});
}

QJsonObject DemoServer::setTimer(const TimerSetup& timer) {
    QJsonObject body{{"slug", timer.slug},
                     {"project_id", timer.projectId},
                     {"task_id", timer.taskId},
                     {"started_seconds_ago", timer.startedSecondsAgo}};
    // A null string leaves the key out, while an empty but non-null one is sent as "".
    if (!timer.notes.isNull())
        body["notes"] = timer.notes;
    // Tests presence, so an explicit false is sent too.
    if (timer.billable)
        body["billable"] = *timer.billable;
    if (timer.pausedSecondsAgo)
        body["paused_seconds_ago"] = *timer.pausedSecondsAgo;
    if (timer.totalPauseSeconds)
        body["total_pause_duration_seconds"] = *timer.totalPauseSeconds;
    return controlOk("POST", QStringLiteral("timer"), body).value("running_timer").toObject();
}

// Uses the same control path as setTimer(), with "running" false in place of a timer's details.
void DemoServer::clearTimer() {
    controlOk("POST", QStringLiteral("timer"), {{"running", false}});
}

QJsonObject DemoServer::touchEntry(qint64 entryId) {
    return controlOk("POST", QStringLiteral("touch-entry"), {{"id", entryId}}).value("entry").toObject();
}

void DemoServer::injectFault(const Fault& fault) {
    controlOk("POST", QStringLiteral("faults"), fault.toJson());
}

void DemoServer::clearFaults() {
    controlOk("DELETE", QStringLiteral("faults"));
}

// Returns a snapshot, so call it again to see later requests. Missing or non-string fields become
// empty strings.
QList<RecordedRequest> DemoServer::requests() {
    QList<RecordedRequest> recorded;
    const QJsonArray list = controlOk("GET", QStringLiteral("requests")).value("requests").toArray();
    for (const auto& item : list) {
        const QJsonObject object = item.toObject();
        RecordedRequest request;
        request.method = object.value("method").toString();
        request.path = object.value("path").toString();
        request.query = object.value("query").toString();
        request.target = object.value("target").toString();
        const QJsonObject headers = object.value("headers").toObject();
        for (auto header = headers.begin(); header != headers.end(); ++header)
            request.headers.insert(header.key(), header.value().toString());
        request.body = object.value("body").toString().toUtf8();
        request.receivedAt = object.value("received_at").toString();
        request.answer = object.value("answer").toString();
        recorded.append(request);
    }
    return recorded;
}

void DemoServer::clearRequests() {
    controlOk("DELETE", QStringLiteral("requests"));
}

TestCertificates makeTestCertificates(const QString& directory) {
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QUENVAREL_MAKE_TEST_CA_PATH), {directory});
    // The exit code means something only after a normal exit, so it is checked last. A script that
    // cannot start, or runs longer than 60 seconds, fails the first test.
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        throw std::runtime_error("make-test-ca failed: " + script.readAll().toStdString());
    const auto path = [&](const char* name) { return directory + QLatin1Char('/') + QLatin1String(name); };
    // The values fill TestCertificates by position, so their order must follow the order of its
    // fields.
    return {path("ca.pem"), path("server.pem"), path("server.key"), path("untrusted.pem"),
            path("untrusted.key")};
}

} // namespace quenvarel::testing
