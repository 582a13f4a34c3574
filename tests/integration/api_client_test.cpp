// The API client against the real demo server over loopback: what goes on the wire, and what every
// kind of answer or failure becomes.

#include "api/api_client.h"
#include "api/base_url.h"
#include "demo_server.h"
#include "run_task.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenvarel;
using namespace std::chrono_literals;
using quenvarel::testing::DemoServer;
using quenvarel::testing::DemoServerOptions;
using quenvarel::testing::Fault;

namespace {

// Has no leading slash because the client puts it under the base URL's own path; the server then
// logs it with one.
const QString kSessionPath = QStringLiteral("api/macos/v1/session");

// Drives the client's coroutine to its end, so a test reads as straight-line code. The task is
// moved because a QCoro task cannot be copied.
template <class T>
Expected<T, APIError> run(QCoro::Task<Expected<T, APIError>> task) {
    return quenvarel::testing::runTask(std::move(task));
}

// One demo server serves a whole suite, and each test starts from a reset server with a new token.
// The parameterized suites below derive from this fixture and inherit the suite-level pair, so
// each of them starts and stops its own server through the same static pointer, one suite after
// another.
class ApiClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new DemoServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        server->reset();
        // Issued after the reset, so the token belongs to the state the test starts from. It must
        // leave no entry in the request log, because tests count requests or read entry 0 straight
        // away.
        token = server->issueToken();
    }

    // Tests call this inside the argument of run, where the temporary client lives until the full
    // expression ends. The task is finished by then, so it does not outlive its client. A short
    // timeout is passed where a test provokes silence.
    APIClient client(std::chrono::milliseconds timeout = APIClient::kDefaultTimeout) const {
        return APIClient(server->baseUrl(), token, nullptr, timeout);
    }

    static DemoServer* server;
    QString token;
};

DemoServer* ApiClientTest::server = nullptr;

} // namespace

TEST_F(ApiClientTest, GetSendsAcceptAndBearerWithoutBodyHeadersOrQuery) {
    const auto session = run(client().request<SessionData>(kSessionPath));
    // The streamed message is evaluated only when the assertion fails, so error() is not asked of
    // a successful answer.
    ASSERT_TRUE(session) << session.error().description().toStdString();
    EXPECT_FALSE(session->teams.isEmpty());

    const auto requests = server->requests();
    // Has to be an ASSERT: the next line indexes the list, and an empty one must end the test
    // first.
    ASSERT_EQ(requests.size(), 1);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/api/macos/v1/session");
    // An empty query could still leave a bare question mark, so its absence is checked in the
    // target as well.
    EXPECT_FALSE(sent.target.contains(u'?'));
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer " + token);
    EXPECT_FALSE(sent.headers.contains("content-type"));
    EXPECT_TRUE(sent.body.isEmpty());
}

TEST_F(ApiClientTest, WithoutTokenThereIsNoAuthorizationHeaderAtAll) {
    // Built by hand because the fixture's client carries a token.
    const APIClient anonymous(server->baseUrl(), std::nullopt);
    const auto answer = run(anonymous.request<SessionData>(kSessionPath));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), APIError::authenticationFailed());
    // Reading entry 0 also shows that the request reached the server, so the error above is the
    // server's answer and not a refusal inside the client.
    EXPECT_FALSE(server->requests().at(0).headers.contains("authorization"));
}

TEST_F(ApiClientTest, BodyGoesOutAsJsonWithContentType) {
    // The note change has to name the timer's current state version, so the day is fetched first.
    const auto today = run(client().request<TodayData>("api/macos/v1/teams/acme/today"));
    ASSERT_TRUE(today && today->runningTimer);
    const NotePayload note{QString("Reviewed ✓ \"quotes\""), today->runningTimer->stateVersion};
    // Drops the GET from the log, so entry 0 below is the PATCH.
    server->clearRequests();

    const auto changed = run(client().request<TimerMutationData>("api/macos/v1/teams/acme/timer/note",
                                                                 "PATCH", {}, json::encode(note)));
    ASSERT_TRUE(changed) << changed.error().description().toStdString();
    EXPECT_EQ(changed->runningTimer->notes, note.notes);

    const auto sent = server->requests().at(0);
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // The quotes and the check mark in the note make this cover JSON escaping and UTF-8 too; the
    // bytes must arrive exactly as encoded.
    EXPECT_EQ(sent.body, json::encode(note));
}

TEST_F(ApiClientTest, QueryItemsArePercentEncodedInOrder) {
    const QList<QueryItem> query{{"query", QString::fromUtf8("Dé sign+ing & co")}, {"second", "a=b"}};
    const auto today = run(client().request<TodayData>("api/macos/v1/teams/acme/today", "GET", query));
    ASSERT_TRUE(today);
    // In UTF-8 é is the two bytes C3 A9, hence %C3%A9. The plus must become %2B, since a reader of
    // form encoding takes a raw plus for a space. The ampersand and the equals sign inside values
    // are encoded so that they do not split the items.
    EXPECT_EQ(server->requests().at(0).query, "query=D%C3%A9%20sign%2Bing%20%26%20co&second=a%3Db");
}

TEST_F(ApiClientTest, ServerTextBecomesOneSegmentThatCannotClimb) {
    // With raw slashes, teams/acme/../../session/today would collapse to session/today, another
    // endpoint. Encoded as %2F, the slashes leave the dots as plain text within one segment.
    const QString slug = QStringLiteral("acme/../../session");
    run(client().request<TodayData>("api/macos/v1/teams/" + pathSegment(slug) + "/today"));
    EXPECT_EQ(server->requests().at(0).path, "/api/macos/v1/teams/acme%2F..%2F..%2Fsession/today");

    // A dot segment has no encoded form that stays put, so no request is formed.
    server->clearRequests();
    for (const QString& dots : {QStringLiteral(".."), QStringLiteral(".")}) {
        const auto answer =
            run(client().request<TodayData>("api/macos/v1/teams/" + pathSegment(dots) + "/today"));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), APIError::invalidResponse());
    }
    // The empty log shows that the error came from the client itself and not from an answer.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST(ApiClientBaseUrl, PathsGoUnderTheBaseUrlsOwnPath) {
    DemoServerOptions options;
    options.basePath = "/prefix";
    DemoServer server(options);
    const QString token = server.issueToken();
    QUrl withoutSlash = server.baseUrl();
    withoutSlash.setPath("/prefix");
    // Ordinary relative resolution drops the last segment of a base that has no trailing slash,
    // which would lose /prefix. Both spellings of the base must lead to the same path.
    for (const QUrl& base : {server.baseUrl(), withoutSlash}) {
        const auto session = run(APIClient(base, token).request<SessionData>(kSessionPath));
        ASSERT_TRUE(session) << base.toString().toStdString();
    }
    for (const auto& sent : server.requests()) {
        EXPECT_EQ(sent.path, "/prefix/api/macos/v1/session");
    }
}

TEST(ApiClientBaseUrl, PlainHttpOnlyForLoopback) {
    EXPECT_TRUE(isHttpsOrLoopbackURL(QUrl("https://app.quenvarel.com/")));
    EXPECT_TRUE(isHttpsOrLoopbackURL(QUrl("http://127.0.0.1:8765/")));
    EXPECT_TRUE(isHttpsOrLoopbackURL(QUrl("http://[::1]:8765/")));
    EXPECT_TRUE(isHttpsOrLoopbackURL(QUrl("http://localhost:8765/")));
    EXPECT_FALSE(isHttpsOrLoopbackURL(QUrl("http://app.quenvarel.com/")));
    // A private network address is not loopback, so plain HTTP is refused there as well.
    EXPECT_FALSE(isHttpsOrLoopbackURL(QUrl("http://10.0.0.1/")));
    // A loopback host excuses plain HTTP, not other schemes.
    EXPECT_FALSE(isHttpsOrLoopbackURL(QUrl("ftp://127.0.0.1/")));
    // The configured base URL has to pass the same rule, or requests to it would end like the one
    // below.
    EXPECT_TRUE(isHttpsOrLoopbackURL(configuredBaseURL()));

    // Refused before anything is sent: the token never travels in the clear.
    const auto answer =
        run(APIClient(QUrl("http://app.quenvarel.com/"), QString("secret")).send(kSessionPath));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), APIError::invalidResponse());
}

// One row of the failure table: the fault the server is told to produce and the error the client
// must make of it.
struct FailureCase {
    const char* what;
    Fault fault;
    APIError expected;

    // GoogleTest finds this by argument-dependent lookup and prints the label in place of the
    // struct's raw bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }
};

class ApiClientFailureTest : public ApiClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ApiClientFailureTest, BecomesOneAPIError) {
    const FailureCase& c = GetParam();
    server->injectFault(c.fault);
    // The 1500 ms leave room for the immediate answers but end well before the 4000 ms delay of
    // the silent row, which therefore has to time out.
    const auto answer = run(client(1500ms).request<SessionData>(kSessionPath));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << answer.error().description().toStdString();
}

const QByteArray kJson = "application/json";

// The status is weighed before the text. The 401 and 403 rows lose their message, while 409 keeps
// it in a conflict. A 422 is a conflict when its message says "changed after", here in upper case,
// and a server error otherwise. Without a usable envelope the standard reason phrase stands in, so
// a bare 502 gives "Bad Gateway". A success still fails if the envelope or the expected record is
// absent.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, ApiClientFailureTest,
    ::testing::Values(
        FailureCase{"500 with an envelope",
                    Fault::statusAnswer(kSessionPath, 500, R"({"error":{"message":"Boom"}})", kJson),
                    APIError::server(500, "Boom")},
        FailureCase{"500 with an HTML body",
                    Fault::statusAnswer(kSessionPath, 500, "<html><h1>Oops</h1></html>", "text/html"),
                    APIError::server(500, "Internal Server Error")},
        FailureCase{"502 without a body", Fault::statusAnswer(kSessionPath, 502),
                    APIError::server(502, "Bad Gateway")},
        FailureCase{
            "404 whose detail wins",
            Fault::statusAnswer(kSessionPath, 404,
                                R"({"error":{"message":"General","details":{"slug":["No such team."]}}})",
                                kJson),
            APIError::server(404, "No such team.")},
        FailureCase{"401", Fault::statusAnswer(kSessionPath, 401, R"({"error":{"message":"x"}})", kJson),
                    APIError::authenticationFailed()},
        FailureCase{"419", Fault::statusAnswer(kSessionPath, 419), APIError::authenticationFailed()},
        FailureCase{"403", Fault::statusAnswer(kSessionPath, 403, R"({"error":{"message":"x"}})", kJson),
                    APIError::accessRevoked()},
        FailureCase{"409",
                    Fault::statusAnswer(kSessionPath, 409, R"({"error":{"message":"Timer moved."}})", kJson),
                    APIError::conflict("Timer moved.")},
        FailureCase{"422 changed after, upper case",
                    Fault::statusAnswer(kSessionPath, 422,
                                        R"({"error":{"message":"ENTRY CHANGED AFTER YOUR EDIT"}})", kJson),
                    APIError::conflict("ENTRY CHANGED AFTER YOUR EDIT")},
        FailureCase{"422 other validation",
                    Fault::statusAnswer(kSessionPath, 422, R"({"error":{"message":"Too long."}})", kJson),
                    APIError::server(422, "Too long.")},
        FailureCase{"204 without a body", Fault::statusAnswer(kSessionPath, 204),
                    APIError::invalidResponse()},
        FailureCase{"200 that is not JSON", Fault::garbled(kSessionPath), APIError::invalidResponse()},
        FailureCase{"200 with another record",
                    Fault::statusAnswer(kSessionPath, 200, R"({"data":{"revoked":true}})", kJson),
                    APIError::invalidResponse()},
        FailureCase{"200 without an envelope",
                    Fault::statusAnswer(kSessionPath, 200, R"({"user":{}})", kJson),
                    APIError::invalidResponse()},
        FailureCase{"connection dropped mid-answer", Fault::dropped(kSessionPath), APIError::offline()},
        FailureCase{"silence past the timeout", Fault::delayed(kSessionPath, 4000), APIError::offline()}));

TEST_F(ApiClientTest, SlowButNotSilentPastTheTimeoutStillAnswers) {
    // Ten pieces of the body 250 ms apart: longer than the timeout in all, never silent for as long.
    server->injectFault(Fault::trickled(kSessionPath, 250));
    // Ten pieces at 250 ms take about 2.5 s against a timeout of 1 s. This passes only if arriving
    // data restarts the count; a limit on the whole transfer would fail here.
    const auto session = run(client(1000ms).request<SessionData>(kSessionPath));
    EXPECT_TRUE(session) << session.error().description().toStdString();
}

// One request to be cut off. The body is a function and not fixed bytes because it needs the state
// version of a timer on a server that runs only once the suite has started. The lambdas below
// capture nothing, which lets them convert to this plain function pointer.
struct SentOnceCase {
    const char* what;
    QByteArray method;
    QString path;
    // The body, from the day as the client last saw it; absent for a request without one.
    std::optional<QByteArray> (*body)(const TodayData& day);

    friend void PrintTo(const SentOnceCase& c, std::ostream* out) { *out << c.what; }
};

class ApiClientSentOnceTest : public ApiClientTest, public ::testing::WithParamInterface<SentOnceCase> {};

// The server carries the request out, then the connection closes before a byte of the answer. The
// client cannot know whether anything happened, so it must not send the request again.
TEST_P(ApiClientSentOnceTest, AConnectionClosedBeforeTheAnswerIsOfflineAndNeverResent) {
    const SentOnceCase& c = GetParam();
    // Fetched before the fault is set and the log cleared, so the count below covers just the
    // request under test.
    const auto day = run(client().request<TodayData>("api/macos/v1/teams/acme/today"));
    ASSERT_TRUE(day && day->runningTimer);
    server->injectFault(Fault::closedAfterHandling(QString::fromLatin1(c.method), c.path));
    server->clearRequests();

    const auto answer = run(client().send(c.path, c.method, {}, c.body(*day)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), APIError::offline()) << answer.error().description().toStdString();
    const auto requests = server->requests();
    // Exactly one entry shows two things: the request did arrive, and no layer beneath the client
    // repeated it.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QString::fromLatin1(c.method));
    EXPECT_EQ(requests[0].path, u'/' + c.path);
}

// HTTP would allow a GET to be repeated, but its row holds the client to the same rule as the
// methods that change something.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, ApiClientSentOnceTest,
    ::testing::Values(SentOnceCase{"GET", "GET", kSessionPath,
                                   [](const TodayData&) { return std::optional<QByteArray>(); }},
                      SentOnceCase{"POST", "POST", "api/macos/v1/teams/acme/timer/stop",
                                   [](const TodayData& day) {
                                       // The running timer is dereferenced without a check because
                                       // the test asserts that there is one before it calls this.
                                       return std::optional(json::encode(
                                           StopTimerPayload{QUuid::createUuid(), day.serverTime,
                                                            day.runningTimer->stateVersion, std::nullopt}));
                                   }},
                      SentOnceCase{"PATCH", "PATCH", "api/macos/v1/teams/acme/timer/note",
                                   [](const TodayData& day) {
                                       return std::optional(json::encode(NotePayload{
                                           QString("Sent once"), day.runningTimer->stateVersion}));
                                   }},
                      SentOnceCase{"DELETE", "DELETE", kSessionPath,
                                   [](const TodayData&) { return std::optional<QByteArray>(); }}));

// A second origin on loopback: it records every byte sent to it and never answers.
class OtherOrigin {
public:
    // No port is given, so the system picks a free one and parallel runs do not collide.
    OtherOrigin() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time. The sockets are children of the server and are deleted with it.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead,
                                 [this, socket] { m_received += socket->readAll(); });
            }
        });
    }

    // The port is known only after listening, which the constructor has done by then.
    QUrl url(const QString& path) const {
        return QUrl(QString("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
    }
    const QByteArray& received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_received;
};

// One redirect to refuse. The body is fixed text here, since the test asks where it goes and not
// what the server makes of it.
struct RedirectCase {
    const char* what;
    int status;
    QByteArray method;
    QString path;
    std::optional<QByteArray> body;

    friend void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.what; }
};

class ApiClientRedirectTest : public ApiClientTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(ApiClientRedirectTest, IsNotFollowedSoNothingLeavesForAnotherOrigin) {
    const RedirectCase& c = GetParam();
    // Local to the test, so each row starts with an empty record of received bytes.
    OtherOrigin other;
    server->injectFault(Fault::redirected(c.path, other.url(c.path), c.status));

    const auto answer = run(client(1500ms).send(c.path, c.method, {}, c.body));
    ASSERT_FALSE(answer);
    // Had the redirect been followed, the silent other origin would have run into the 1500 ms
    // timeout and given offline. An invalid response shows that the redirect itself was taken as
    // the final answer.
    EXPECT_EQ(answer.error(), APIError::invalidResponse()) << answer.error().description().toStdString();
    // The narrower check comes first so that a failure tells whether the bearer header went along
    // or merely some bytes did.
    EXPECT_FALSE(other.received().toLower().contains("authorization")) << other.received().constData();
    EXPECT_TRUE(other.received().isEmpty()) << other.received().constData();
    EXPECT_EQ(server->requests().size(), 1);
}

// A client that follows 307 or 308 must repeat the method and the body, so those rows carry a body
// that could leak. The 302 row has only its headers to lose.
INSTANTIATE_TEST_SUITE_P(
    RedirectTable, ApiClientRedirectTest,
    ::testing::Values(RedirectCase{"302 for a GET", 302, "GET", kSessionPath, std::nullopt},
                      RedirectCase{"307 for a PATCH, which would carry the body along", 307, "PATCH",
                                   "api/macos/v1/teams/acme/timer/note",
                                   QByteArray(R"({"expected_state_version":7,"notes":"secret"})")},
                      RedirectCase{"308 for the code exchange", 308, "POST",
                                   "api/macos/v1/authorization-codes/exchange",
                                   QByteArray(R"({"code":"c","code_verifier":"v"})")}));

TEST(ApiClientTransport, RefusedConnectionIsAnUnexpectedResponse) {
    // Listening for a moment yields a port number that was free, so the later connection is
    // refused at once and does not wait for the timeout.
    QTcpServer reserve;
    ASSERT_TRUE(reserve.listen(QHostAddress::LocalHost));
    const quint16 port = reserve.serverPort();
    reserve.close(); // nothing listens there now
    const auto answer =
        run(APIClient(QUrl(QString("http://127.0.0.1:%1/").arg(port)), std::nullopt).send(kSessionPath));
    ASSERT_FALSE(answer);
    // A refusal is kept apart from a dropped or silent connection, which the failure table maps to
    // offline.
    EXPECT_EQ(answer.error(), APIError::invalidResponse());
}

// Makes certificates for each test in a directory of its own: a server pair issued for the trusted
// authority and a pair outside it.
class ApiClientTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its certificate files.
        ASSERT_TRUE(directory.isValid());
        certificates = quenvarel::testing::makeTestCertificates(directory.path());
    }

    // A fresh session per trust scenario: a manager reuses encrypted connections across requests.
    std::unique_ptr<QNetworkAccessManager> sessionTrusting(const QString& caFile) {
        auto session = std::make_unique<QNetworkAccessManager>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(caFile));
        // This sets the default for the whole process, not for the returned session alone, and it
        // stays in force after the test.
        QSslConfiguration::setDefaultConfiguration(configuration);
        return session;
    }

    // The certificate files lie in here and are removed along with it, so it has to last as long
    // as the servers that use them.
    QTemporaryDir directory;
    quenvarel::testing::TestCertificates certificates;
};

TEST_F(ApiClientTlsTest, TrustedCertificateCarriesTheExchange) {
    DemoServerOptions options;
    options.tlsCertFile = certificates.serverCert;
    options.tlsKeyFile = certificates.serverKey;
    DemoServer server(options);
    // Without this check the test could pass over plain HTTP, which loopback permits, and prove
    // nothing about TLS.
    ASSERT_EQ(server.baseUrl().scheme(), "https");
    // The client gets a bare pointer, so this owner has to stay alive until run returns.
    const auto session = sessionTrusting(certificates.caCert);
    const auto answer = run(
        APIClient(server.baseUrl(), server.issueToken(), session.get()).request<SessionData>(kSessionPath));
    ASSERT_TRUE(answer) << answer.error().description().toStdString();
}

TEST_F(ApiClientTlsTest, UntrustedCertificateIsAnUnexpectedResponseAndSendsNothing) {
    DemoServerOptions options;
    options.tlsCertFile = certificates.untrustedCert;
    options.tlsKeyFile = certificates.untrustedKey;
    DemoServer server(options);
    // The same authority is trusted as in the test above; only the server's certificate differs,
    // so the failure comes from that.
    const auto session = sessionTrusting(certificates.caCert);
    const auto answer = run(
        APIClient(server.baseUrl(), server.issueToken(), session.get()).request<SessionData>(kSessionPath));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), APIError::invalidResponse());
    // The handshake fails before any HTTP is written, so the token does not reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Runs only inside tests/support/in-empty-network-namespace (its own ctest entry): without a route or
// a name service, requests fail the way they do on a machine whose network is gone.
TEST(ApiClientWithoutNetwork, UnreachableNetworkAndNameServiceAreOffline) {
    // Skips where the variable is unset or empty, since an ordinary machine may well have a route
    // or a name service.
    if (qEnvironmentVariableIsEmpty("QUENVAREL_EMPTY_NETWORK_NAMESPACE")) {
        GTEST_SKIP() << "needs an empty network namespace";
    }
    // The numeric address needs no lookup and fails for want of a route, while the host name fails
    // at the lookup. Both use https, because plain HTTP to them would be refused beforehand as an
    // invalid response.
    for (const char* base : {"https://10.1.2.3/", "https://app.quenvarel.com/"}) {
        const auto answer = run(APIClient(QUrl(base), QString("token")).send(kSessionPath));
        ASSERT_FALSE(answer) << base;
        EXPECT_EQ(answer.error(), APIError::offline()) << base;
    }
}
