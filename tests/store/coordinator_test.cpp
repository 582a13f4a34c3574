// The synchronization loop: launch once, fetch while ready, and the waits it chooses (seen through a
// waiter the test releases by hand, so nothing sleeps).

#include "store/app_runtime_coordinator.h"
#include "store_test_support.h"

#include <QCoroSignal>

using namespace quenvarel;
using namespace quenvarel::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the loop's real waiter: each wait is recorded and then held until release() fires
// the signal, so the length of waits tells how many times the loop has asked to wait, and no real
// time has to pass.
class ScriptedWaiter : public QObject, public LoopWaiter {
    Q_OBJECT

public:
    QList<std::chrono::milliseconds> waits;

    QCoro::Task<> wait(std::chrono::milliseconds duration) override {
        // Recorded before suspending, so a test that sees the new entry knows which duration the
        // held loop asked for.
        waits.append(duration);
        co_await qCoro(this, &ScriptedWaiter::released);
    }
    void release() { emit released(); }

signals:
    void released();
};

class CoordinatorTest : public StoreTest {
protected:
    AppRuntimeCoordinator& coordinator() {
        if (!m_coordinator) {
            // Ownership moves into the coordinator, so a raw pointer is taken first. It is valid
            // only while the coordinator lives, and waiter() must not be called before
            // coordinator() has run.
            auto waiter = std::make_unique<ScriptedWaiter>();
            m_waiter = waiter.get();
            m_coordinator = std::make_unique<AppRuntimeCoordinator>(std::move(waiter));
        }
        return *m_coordinator;
    }
    ScriptedWaiter& waiter() { return *m_waiter; }

    // Lets the loop run until it has asked for `count` waits in all.
    void runUntilWaits(qsizetype count) {
        ASSERT_TRUE(spinUntil([&] { return m_waiter->waits.size() >= count; }))
            << "the loop did not get to its next wait";
        // The spin accepts more waits than asked for; this exact check then fails a loop that ran
        // on without being released.
        ASSERT_EQ(m_waiter->waits.size(), count);
    }
    // Ends the current wait and lets the loop run one more cycle.
    void nextCycle() {
        // Counted before the release, because releasing may resume the loop at once and append the
        // next wait.
        const qsizetype waits = m_waiter->waits.size();
        m_waiter->release();
        runUntilWaits(waits + 1);
    }

    qsizetype requestsTo(const QString& path) {
        const auto all = server().requests();
        return std::count_if(all.begin(), all.end(),
                             [&](const RecordedRequest& r) { return r.path == path; });
    }

    void TearDown() override {
        m_coordinator.reset(); // the loop ends with it
        StoreTest::TearDown();
    }
    // For the next case of a table: no loop, no store, nothing left on disk or in the keyring.
    void resetStoreAndLoop() { TearDown(); }

private:
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    ScriptedWaiter* m_waiter = nullptr;
};

} // namespace

TEST_F(CoordinatorTest, StartsOneLoopThatLaunchesOnceAndFetchesRightAfter) {
    storeSignedInToken();
    AppStore& store = makeStore();
    coordinator().start(store);
    coordinator().start(store); // a second view asking changes nothing
    EXPECT_TRUE(coordinator().isRunning());
    runUntilWaits(1);

    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_EQ(requestsTo("/api/macos/v1/session"), 1);
    EXPECT_EQ(requestsTo("/api/macos/v1/teams/acme/today"), 2); // the bootstrap's fetch, then the loop's
    EXPECT_EQ(waiter().waits.last(), 15s);

    nextCycle();
    EXPECT_EQ(requestsTo("/api/macos/v1/session"), 1);
    EXPECT_EQ(requestsTo("/api/macos/v1/teams/acme/today"), 3);
}

TEST_F(CoordinatorTest, WaitsFollowTheServersIntervalWithinOneToSixtySeconds) {
    storeSignedInToken();
    coordinator().start(makeStore());
    // The first cycle's wait is used up here, so each interval below is paired with a cycle of its
    // own.
    runUntilWaits(1);
    // Zero and -5 are raised to 1s and 300 is cut to 60s, while 30 and 1 pass through unchanged.
    const std::pair<qint64, std::chrono::milliseconds> cases[] = {
        {0, 1s}, {-5, 1s}, {300, 60s}, {30, 30s}, {1, 1s}};
    for (const auto& [interval, expected] : cases) {
        server().setSyncInterval(interval);
        nextCycle(); // the interval of this cycle's fetch sets this cycle's wait
        EXPECT_EQ(waiter().waits.last(), expected) << interval;
    }
}

TEST_F(CoordinatorTest, SignedOutItOnlyWaitsFiveSecondsAndNeverLaunchesAgain) {
    AppStore& store = makeStore();
    coordinator().start(store);
    runUntilWaits(1);
    EXPECT_EQ(store.phase(), Phase::signedOut);
    nextCycle();
    nextCycle();
    // One wait from the first cycle and one from each of the two released ones. No token was
    // stored, so no request is expected either.
    EXPECT_EQ(waiter().waits, (QList<std::chrono::milliseconds>{5s, 5s, 5s}));
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(CoordinatorTest, FetchesWithTheSearchTextOnlyFromTwoCharacters) {
    storeSignedInToken();
    AppStore& store = makeStore();
    coordinator().start(store);
    runUntilWaits(1);

    // Trimmed, this is one character, too short to search for, so the fetch carries no query. The
    // later " web " trims to three and is sent without its spaces.
    store.setSearchQuery(QStringLiteral(" w "));
    server().clearRequests();
    nextCycle();
    ASSERT_EQ(server().requests().size(), 1);
    EXPECT_TRUE(server().requests().at(0).query.isEmpty());

    store.setSearchQuery(QStringLiteral(" web "));
    server().clearRequests();
    nextCycle();
    ASSERT_EQ(server().requests().size(), 1);
    EXPECT_EQ(server().requests().at(0).query, "query=web");
}

// A failed fetch of the day while none is held leaves the progress screen up, whether the server failed
// or the connection broke off (the network itself still there, so no reconnect comes to end the wait).
// The loop asks for the day again after each wait, quietly (the first failure's alert is the only one),
// until it comes.
TEST_F(CoordinatorTest, AFailedFetchWithoutADayIsRetriedByTheLoopUntilTheDayComes) {
    const QString today = QStringLiteral("/api/macos/v1/teams/acme/today");
    const struct {
        const char* name;
        Fault fault;
        QString alert;
    } cases[] = {
        {"a server error",
         Fault::statusAnswer(today, 500, R"({"error":{"message":"down"}})", QStringLiteral("application/json")),
         QStringLiteral("down")},
        {"a dropped connection", Fault::dropped(today),
         QStringLiteral("You\u2019re offline. This action needs a connection.")},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        storeSignedInToken();
        server().clearRequests();
        server().injectFault(failure.fault);
        AppStore& store = makeStore();
        coordinator().start(store);
        runUntilWaits(1);
        EXPECT_EQ(store.phase(), Phase::loading);
        EXPECT_TRUE(store.isStalledWithoutDay());
        EXPECT_EQ(waiter().waits.last(), 5s);
        EXPECT_EQ(requestsTo(today), 1);
        EXPECT_EQ(store.alertMessage(), failure.alert);
        store.setAlertMessage(std::nullopt); // dismissed

        server().injectFault(failure.fault);
        nextCycle(); // asked again, and it fails once more: no new alert
        EXPECT_EQ(store.phase(), Phase::loading);
        EXPECT_EQ(requestsTo(today), 2);
        EXPECT_FALSE(store.alertMessage());

        nextCycle(); // the server answers: the day shows, and the loop goes on as while ready
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_FALSE(store.isStalledWithoutDay());
        ASSERT_TRUE(store.today());
        EXPECT_EQ(requestsTo("/api/macos/v1/session"), 1);
        resetStoreAndLoop();
    }
}

TEST_F(CoordinatorTest, ARevokedTokenSignsOutAStoreThatWaitsForItsDay) {
    const QString token = storeSignedInToken();
    const QString today = QStringLiteral("/api/macos/v1/teams/acme/today");
    server().injectFault(Fault::statusAnswer(today, 500, R"({"error":{"message":"down"}})",
                                             QStringLiteral("application/json")));
    AppStore& store = makeStore();
    coordinator().start(store);
    runUntilWaits(1);
    ASSERT_TRUE(store.isStalledWithoutDay());
    store.setAlertMessage(std::nullopt);

    server().revokeToken(token);
    nextCycle();
    EXPECT_EQ(store.phase(), Phase::signedOut);
    EXPECT_FALSE(store.token());
}

TEST_F(CoordinatorTest, WithoutADayItWaitsFiveSeconds) {
    // Called on the class itself, so no loop or store is needed.
    EXPECT_EQ(AppRuntimeCoordinator::waitAfterCycle(std::nullopt), 5s);
}

#include "coordinator_test.moc"
