// The server as a process: base path, TLS, the control API's loopback rule, and a clean exit.

#include "server_test_fixture.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>

namespace quenvarel::testing {
namespace {

TEST(ServerProcessTest, ABasePathPrefixesEveryRouteIncludingLinksAndControls) {
    DemoServerOptions options;
    // Given without a slash at the end; the base URL adds one, so relative paths can be appended
    // directly.
    options.basePath = "/tenant/quenvarel";
    DemoServer prefixed(options);
    ASSERT_EQ(prefixed.baseUrl().path(), "/tenant/quenvarel/");

    const QString token = prefixed.issueToken();
    HttpClient http(prefixed.baseUrl());
    const Reply today = http.send("GET", "api/macos/v1/teams/acme/today", std::nullopt, token);
    ASSERT_EQ(today.status, 200) << today;
    EXPECT_TRUE(today.data().value("links").toObject().value("account").toString().startsWith(
        prefixed.baseUrl().toString()));
    // The first entry is the GET, although the token was issued earlier, because control calls are
    // not logged. The recorded path includes the prefix.
    EXPECT_EQ(prefixed.requests().first().path, "/tenant/quenvarel/api/macos/v1/teams/acme/today");

    // Same host and port without the prefix, so the path below has to bring its own leading slash.
    // The token is valid, which leaves the route as the reason for the 404.
    HttpClient root(prefixed.baseUrl().adjusted(QUrl::RemovePath));
    EXPECT_EQ(root.send("GET", "/api/macos/v1/session", std::nullopt, token).status, 404);
}

TEST(ServerProcessTest, TlsIsTrustedThroughTheTestCaAndTheUntrustedCertificateIsNot) {
    // Declared before the servers, so it is destroyed after them and the certificate files exist
    // for as long as they run.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const TestCertificates certificates = makeTestCertificates(directory.path());

    DemoServerOptions trusted;
    trusted.tlsCertFile = certificates.serverCert;
    trusted.tlsKeyFile = certificates.serverKey;
    DemoServer secure(trusted);
    ASSERT_EQ(secure.baseUrl().scheme(), "https");
    HttpClient verifying(secure.baseUrl(), certificates.caCert.toStdString());
    EXPECT_EQ(verifying.send("GET", "api/macos/v1/session", std::nullopt, secure.issueToken()).status, 200);

    DemoServerOptions untrusted;
    untrusted.tlsCertFile = certificates.untrustedCert;
    untrusted.tlsKeyFile = certificates.untrustedKey;
    DemoServer selfSigned(untrusted);
    // Trusts the same CA as the client above, so the certificate is what makes the difference.
    HttpClient refusing(selfSigned.baseUrl(), certificates.caCert.toStdString());
    // Needs no token, because the TLS handshake fails before any HTTP request is sent. That is
    // also why the status stays 0.
    const Reply refused = refusing.send("GET", "api/macos/v1/session");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, httplib::Error::SSLServerVerification);
}

TEST(ServerProcessTest, ControlsAreOffByDefaultAndAnswerOnlyLoopbackClients) {
    DemoServerOptions withoutControl;
    withoutControl.control = false;
    DemoServer plain(withoutControl);
    // With controls off, the path answers 404 like any unknown route. The 403 further down means
    // that controls are on but refused to this client.
    EXPECT_EQ(plain.control("POST", "tokens").status, 404);

    // Stays null if the machine has only loopback addresses; otherwise it ends up as the last IPv4
    // address found.
    QHostAddress outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            outside = address;
    }
    // Skips only now, so the check with controls off has already run on every machine.
    if (outside.isNull())
        GTEST_SKIP() << "no non-loopback IPv4 address to connect from";

    DemoServerOptions everywhere;
    everywhere.extraArgs = {"--listen", "0.0.0.0:0"};
    DemoServer open(everywhere);
    EXPECT_EQ(open.control("POST", "tokens").status, 200) << "loopback may";
    // Keeps the chosen port and swaps the host. A connection to the machine's own outside address
    // normally comes from that address too, so the server sees a client that is not loopback.
    QUrl external = open.baseUrl();
    external.setHost(outside.toString());
    HttpClient fromOutside(external);
    const Reply refused = fromOutside.send("POST", "_control/tokens", std::string("{}"));
    EXPECT_EQ(refused.status, 403) << refused;
    EXPECT_EQ(fromOutside.send("GET", "").status, 200) << "the API itself is served";
}

TEST(ServerProcessTest, PrintsOnlyTheBaseUrlAndExitsCleanlyOnSigterm) {
    // The empty string stands for a normal run without an extra option.
    for (const char* extra : {"--help", ""}) {
        SCOPED_TRACE(extra);
        QProcess process;
        QStringList arguments{"--listen", "127.0.0.1:0"};
        if (*extra)
            arguments << extra;
        process.start(QStringLiteral(QUENVAREL_DEMO_SERVER_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted());
        if (*extra) {
            ASSERT_TRUE(process.waitForFinished());
            EXPECT_EQ(process.exitCode(), 0);
            EXPECT_TRUE(process.readAllStandardOutput().contains("--base-path"));
            continue;
        }
        // Output may arrive in pieces, so this waits for a whole line. If nothing comes for 10
        // seconds the test fails instead of hanging.
        while (!process.canReadLine())
            ASSERT_TRUE(process.waitForReadyRead(10000));
        EXPECT_TRUE(QString::fromUtf8(process.readLine()).startsWith("http://127.0.0.1:"));
        // On Unix this sends SIGTERM. A process killed by the signal would be reported as
        // CrashExit, so NormalExit with code 0 shows that the server handled it and shut down by
        // itself.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        // readLine() has already taken the URL, so anything left here would be extra output.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "logs go to stderr";
    }
}

TEST(ServerProcessTest, RefusesABusyPortAndBadOptions) {
    // Stays alive through the whole loop to keep its port taken for the first case.
    DemoServer first;
    const QString busy = QStringLiteral("127.0.0.1:%1").arg(first.baseUrl().port());
    for (const QStringList& arguments : {QStringList{"--listen", busy}, QStringList{"--listen", "nohost"},
                                         QStringList{"--tls-cert", "/nonexistent"}, QStringList{"--bogus"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(QUENVAREL_DEMO_SERVER_PATH), arguments);
        // The process has to end on its own; a server that accepted the arguments would keep
        // running and fail here after 10 seconds.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_NE(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

} // namespace
} // namespace quenvarel::testing
