#pragma once

// A store against the demo server, with the real encrypted files and keyring of this process's private
// session, a reachability the test switches, and clocks the test can move.

#include "demo_server_test.h"
#include "fake_reachability.h"
#include "run_task.h"
#include "runtime/reachability.h"
#include "security/secret_items.h"
#include "store/app_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace quenvarel::testing {

struct TestClocks {
    // Whole seconds, as dates are kept on disk.
    QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
    double uptime = 1000.0;
};

class StoreTest : public DemoServerTest {
protected:
    void TearDown() override {
        m_store.reset();
        removeLocalState();
    }

    // A new store over the same files, keyring and server, like the next launch of the app.
    AppStore& makeStore() {
        m_store.reset();
        auto network = std::make_unique<FakeReachability>();
        m_network = network.get();
        StoreEnvironment environment;
        environment.network = std::move(network);
        environment.now = [this] { return m_clocks.now; };
        environment.uptime = [this] { return m_clocks.uptime; };
        environment.openURL = [this](const QUrl& url) {
            m_openedURLs.append(url);
            return true;
        };
        m_store = std::make_unique<AppStore>(server().baseUrl(), std::move(environment));
        return *m_store;
    }

    AppStore& store() { return *m_store; }
    // Takes the store down, as quitting does.
    void resetStore() { m_store.reset(); }
    FakeReachability& network() { return *m_network; }
    TestClocks& clocks() { return m_clocks; }
    // What the store asked the browser to open.
    const QList<QUrl>& openedURLs() const { return m_openedURLs; }

    // A token issued by the server and kept where a sign-in keeps it.
    QString storeSignedInToken() {
        const QString token = server().issueToken();
        EXPECT_FALSE(storeKeychainData(token.toUtf8(), QStringLiteral("access-token")));
        return token;
    }

    // Launches a new store holding a token and waits for it to settle.
    AppStore& launchedStore() {
        storeSignedInToken();
        AppStore& launched = makeStore();
        runTask(launched.launch());
        return launched;
    }

    // The requests the server received with this method and path (relative to the base URL).
    QList<RecordedRequest> requestsTo(const QString& method, const QString& path) {
        QList<RecordedRequest> found;
        for (const auto& request : server().requests()) {
            if (request.method == method && request.path == u'/' + path) {
                found.append(request);
            }
        }
        return found;
    }

    // The paths of the requests the server received since the last clear, in order.
    QStringList requestedPaths() {
        QStringList paths;
        for (const auto& request : server().requests()) {
            paths.append(request.method + u' ' + request.path +
                         (request.query.isEmpty() ? QString() : u'?' + request.query));
        }
        return paths;
    }

private:
    TestClocks m_clocks;
    QList<QUrl> m_openedURLs;
    FakeReachability* m_network = nullptr;
    std::unique_ptr<AppStore> m_store;
};

inline const QString kSessionPath = QStringLiteral("api/macos/v1/session");
inline QString todayPath(const QString& slug) {
    return QStringLiteral("api/macos/v1/teams/%1/today").arg(slug);
}
inline QString timerPath(const QString& slug, const QString& rest = {}) {
    return QStringLiteral("api/macos/v1/teams/%1/timer").arg(slug) +
           (rest.isEmpty() ? QString() : u'/' + rest);
}

// Makes the demo server refuse every team's day (403): the session still lists the teams, none is chosen.
inline void refuseEveryTeam(DemoServer& server) {
    Fault refused;
    refused.pathPrefix = QStringLiteral("api/macos/v1/teams/");
    refused.status = 403;
    refused.count = 100;
    server.injectFault(refused);
}

// The session's team with this slug.
inline TeamSummary teamNamed(const AppStore& store, const QString& slug) {
    for (const TeamSummary& team : store.session()->teams) {
        if (team.slug == slug) {
            return team;
        }
    }
    ADD_FAILURE() << "no team " << slug.toStdString();
    return {};
}

// Today's entry with this id.
inline TimeEntrySummary entryWithId(const AppStore& store, qint64 id) {
    for (const TimeEntrySummary& entry : store.today()->entries) {
        if (entry.id == id) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << id;
    return {};
}

// The keys of a JSON body, sorted.
inline QStringList keysOf(const RecordedRequest& request) {
    QStringList keys = request.jsonBody().keys();
    keys.sort();
    return keys;
}

} // namespace quenvarel::testing
