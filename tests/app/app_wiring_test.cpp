// The application object's runtime wiring against the demo server: a return of the network and a wake
// from sleep each bootstrap the store once while it holds a token, and a stop asked before the store
// has settled (the command line starting the app) waits for the day it stops. The wake cases need the
// stand-in logind of tests/runtime/with-private-system-bus and run by their own ctest entry.

#include "app/quenvarel_app.h"
#include "demo_server_test.h"
#include "fake_logind.h"
#include "fake_reachability.h"
#include "no_shortcuts.h"
#include "run_task.h"
#include "runtime/shortcut_backend.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

class AppWiringTest : public DemoServerTest {
protected:
    void TearDown() override {
        m_app.reset();
        removeLocalState();
    }

    // A started app over the demo server; with a token it has launched and fetched its day.
    QuenvarelApp& startedApp(bool signedIn) {
        if (signedIn) {
            EXPECT_FALSE(storeKeychainData(server().issueToken().toUtf8(), QStringLiteral("access-token")));
        }
        auto network = std::make_unique<FakeReachability>();
        m_network = network.get();
        StoreEnvironment environment;
        environment.network = std::move(network);
        m_app = std::make_unique<QuenvarelApp>(server().baseUrl(), std::move(environment),
                                               std::make_unique<NoShortcuts>());
        m_app->start();
        const Phase settled = signedIn ? Phase::ready : Phase::signedOut;
        EXPECT_TRUE(spinUntil([this, settled] { return m_app->store().phase() == settled; }));
        server().clearRequests();
        return *m_app;
    }

    FakeReachability& network() { return *m_network; }

    int sessionRequests() {
        int count = 0;
        for (const RecordedRequest& request : server().requests()) {
            count += request.method == u"GET" && request.path == u"/api/macos/v1/session";
        }
        return count;
    }

    // Lets whatever was started finish: the count a test reads afterwards is final, not a snapshot.
    static void settle() { QTest::qWait(300); }

private:
    std::unique_ptr<QuenvarelApp> m_app;
    FakeReachability* m_network = nullptr;
};

} // namespace

TEST_F(AppWiringTest, OnlyAReturnOfTheNetworkBootstrapsAndOnlyWithAToken) {
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        QuenvarelApp& app = startedApp(signedIn);

        network().setOnline(false);
        settle();
        EXPECT_EQ(sessionRequests(), 0);

        network().setOnline(true);
        if (signedIn) {
            ASSERT_TRUE(spinUntil([this] { return sessionRequests() >= 1; }));
        }
        settle();
        EXPECT_EQ(sessionRequests(), signedIn ? 1 : 0);
        EXPECT_EQ(app.store().phase(), signedIn ? Phase::ready : Phase::signedOut);
        TearDown();
    }
}

// However often it is asked before the launch settles, one stop goes, with the day it stops.
TEST_F(AppWiringTest, AStopAskedWhileLaunchingIsSentOnceTheDayIsThere) {
    EXPECT_FALSE(storeKeychainData(server().issueToken().toUtf8(), QStringLiteral("access-token")));
    server().injectFault(Fault::delayed(QStringLiteral("api/macos/v1/session"), 300));
    StoreEnvironment environment;
    environment.network = std::make_unique<FakeReachability>();
    QuenvarelApp app(server().baseUrl(), std::move(environment), std::make_unique<NoShortcuts>());
    app.start();
    emit app.shortcutActionRequested(ShortcutAction::stop); // as `quenvarel --stop` starting the app does
    ASSERT_TRUE(spinUntil([&] { return app.store().phase() == Phase::loading; }));
    emit app.shortcutActionRequested(ShortcutAction::stop);
    emit app.shortcutActionRequested(ShortcutAction::stop);
    ASSERT_NE(app.store().phase(), Phase::ready);

    ASSERT_TRUE(spinUntil([&] {
        return app.store().phase() == Phase::ready && app.store().today() &&
               !app.store().today()->runningTimer;
    }));
    settle();
    int stops = 0;
    for (const RecordedRequest& request : server().requests()) {
        stops += request.method == u"POST" && request.path.endsWith(u"/timer/stop");
    }
    EXPECT_EQ(stops, 1);
}

class AppWakeTest : public AppWiringTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUENVAREL_PRIVATE_SYSTEM_BUS")) {
            GTEST_SKIP() << "needs the private system bus of tests/runtime/with-private-system-bus";
        }
        AppWiringTest::SetUp();
    }
};

TEST_F(AppWakeTest, AWakeBootstrapsOnceWithATokenAndNotAtAllWithout) {
    BusClient logind(QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.takeLogindsName());
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        startedApp(signedIn);

        logind.prepareForSleep(true);
        settle();
        EXPECT_EQ(sessionRequests(), 0);

        logind.prepareForSleep(false);
        if (signedIn) {
            ASSERT_TRUE(spinUntil([this] { return sessionRequests() >= 1; }));
        }
        settle();
        EXPECT_EQ(sessionRequests(), signedIn ? 1 : 0);
        TearDown();
    }
}
