#pragma once

// What the sign-in tests share: the demo server (auto-approving), a stand-in for the user's browser, and
// the application object built in-process over the real keyring and files of this process's private
// session.

#include "app/quenvarel_app.h"
#include "demo_server_test.h"
#include "fake_reachability.h"
#include "run_task.h"
#include "security/secret_items.h"
#include "security/web_authentication.h"
#include "store/app_store.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quenvarel::testing {

inline const QString kExchangePath = QStringLiteral("api/macos/v1/authorization-codes/exchange");
inline const QString kSessionPath = QStringLiteral("api/macos/v1/session");

// The user's browser as the app sees it: it is asked to open pages and does what the test says with
// each, on the next turn of the event loop (the app never waits for the browser).
class TestBrowser {
public:
    // For StoreEnvironment::openURL; the browser must outlive whatever holds it.
    std::function<bool(const QUrl&)> seam() {
        return [this](const QUrl& url) {
            opened.append(url);
            if (onOpen) {
                QTimer::singleShot(0, [this, url] { onOpen(url); });
            }
            return opens;
        };
    }

    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen;
    bool opens = true; // false: no browser could be started
};

// What an approving user's browser is sent to: the Location of the authorization page's redirect, as
// it is on the wire (an HTTP client library would percent-decode it).
inline QUrl approvedCallback(const QUrl& authorizationURL) {
    QTcpSocket socket;
    socket.connectToHost(authorizationURL.host(), quint16(authorizationURL.port()));
    if (!socket.waitForConnected(10'000)) {
        ADD_FAILURE() << "the demo server cannot be reached";
        return {};
    }
    socket.write("GET " + authorizationURL.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                 " HTTP/1.1\r\nHost: " + authorizationURL.authority().toUtf8() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();

    const QList<QByteArray> lines = answer.left(answer.indexOf("\r\n\r\n")).split('\n');
    if (lines.isEmpty() || !lines.first().startsWith("HTTP/1.1 302")) {
        ADD_FAILURE() << "the authorization page did not redirect: " << answer.left(400).toStdString();
        return {};
    }
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("location:")) {
            return QUrl::fromEncoded(line.mid(9).trimmed(), QUrl::StrictMode);
        }
    }
    ADD_FAILURE() << "the redirect has no Location";
    return {};
}

// Should a callback never come (a broken hand-over), a sign-in that has waited for a long while is
// cancelled, so the test fails instead of hanging. A guard, not a measure of speed.
class WaitingSignInGuard {
public:
    explicit WaitingSignInGuard(WebAuthenticationService& service) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(60'000);
        QObject::connect(&service, &WebAuthenticationService::waitingChanged, &m_timer,
                         [this] { m_timer.start(); });
        QObject::connect(&m_timer, &QTimer::timeout, &service, [&service] {
            if (service.isWaiting()) {
                ADD_FAILURE() << "the sign-in never received its callback";
                service.cancel();
            }
        });
    }

private:
    QTimer m_timer;
};

// The requests the server received with this method and path (relative to the base URL).
inline QList<RecordedRequest> requestsTo(DemoServer& server, const QString& method, const QString& path) {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == method && request.path == server.baseUrl().path() + path) {
            found.append(request);
        }
    }
    return found;
}

// One demo server per test program; each test gets the seeded account, an application object over it and
// a clean keyring, data directory and preferences afterwards.
class SignInTest : public DemoServerTest {
protected:
    void TearDown() override {
        m_guard.reset();
        m_app.reset();
        removeLocalState();
    }

    // The application object as the product builds it, over the demo server, with this test's browser
    // and a network switch.
    QuenvarelApp& makeApp() {
        m_guard.reset();
        m_app.reset();
        auto network = std::make_unique<FakeReachability>();
        m_network = network.get();
        StoreEnvironment environment;
        environment.network = std::move(network);
        environment.openURL = m_browser.seam();
        m_app = std::make_unique<QuenvarelApp>(server().baseUrl(), std::move(environment));
        m_guard = std::make_unique<WaitingSignInGuard>(m_app->store().webAuthentication());
        return *m_app;
    }

    QuenvarelApp& app() { return *m_app; }
    AppStore& store() { return m_app->store(); }
    TestBrowser& browser() { return m_browser; }
    FakeReachability& network() { return *m_network; }

    QList<RecordedRequest> exchanges() { return requestsTo(server(), QStringLiteral("POST"), kExchangePath); }

private:
    TestBrowser m_browser;
    FakeReachability* m_network = nullptr;
    std::unique_ptr<QuenvarelApp> m_app;
    std::unique_ptr<WaitingSignInGuard> m_guard;
};

// Tests of the hand-over socket and the requests later processes bring: its path in this session.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = handOverSocketPath();
        ASSERT_TRUE(path) << path.error().toStdString();
        m_socketPath = *path;
    }

    QString m_socketPath;
};

} // namespace quenvarel::testing
