// Stopping the timer, online and off: the frozen stop, its encrypted file, its replay after the next
// successful refresh, the outcomes of a replay, retry and discard, and a stop that outlives the app.

#include "records/wire_formats.h"
#include "store_test_support.h"

#include <QRegularExpression>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Drives an AppStore against the demo server through the life of a timer stop: sent at once when
// online, frozen into an encrypted file when the network is gone, then replayed by a refresh that
// asks for it. The tests share the fixture's server, network switch and movable clocks, and check
// the store's state, the server's request log, and the file with its key. storeWithOfflineStop
// gives the queued starting point, and a fault injected after it decides how the replay ends. One
// parameterized suite covers refused replays, which keep the stop, another refused online stops,
// which are not queued.
const QString kOfflineStopText =
    QStringLiteral("Stop saved securely. Quenvarel will confirm it when you reconnect.");

class PendingStopTest : public StoreTest {
protected:
    // A launched store whose timer was stopped while offline; the network is back on afterwards.
    AppStore& storeWithOfflineStop() {
        // The launch must finish while the network is on: a stop needs a loaded day with a running
        // timer, or it does nothing.
        AppStore& store = launchedStore();
        network().setOnline(false);
        runTask(store.stopTimer());
        network().setOnline(true);
        // The offline stop raised an alert and the launch logged requests; clearing both lets
        // later checks see only what the replay causes.
        store.setAlertMessage(std::nullopt);
        server().clearRequests();
        return store;
    }

    // A request the fault drops is still in the server's log, so this counts attempts, not
    // successes.
    QList<RecordedRequest> stopRequests() { return requestsTo("POST", timerPath("acme", "stop")); }

    static QByteArray fileBytes(const char* name) {
        QFile file(EncryptedFileStore::directoryPath() + u'/' + QString::fromLatin1(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(PendingStopTest, OnlineStopSendsWhatTheUserSawAndTheServerTimeOfTheClick) {
    AppStore& store = launchedStore();
    // Taken as a copy, because the refresh that follows a stop replaces the day it points into.
    const RunningTimer running = *store.today()->runningTimer;
    // Read before the stop, since the refresh afterwards fetches the day again and need not leave
    // the same reference.
    const QDateTime anchor = store.serverClock().referenceDate;
    clocks().uptime += 90.25; // the click comes 90.25 s after the last fetch, whatever the wall clock says
    // An end time built from the wall clock would now be days off; ended_at must still be the
    // anchor plus 90,250 ms of uptime.
    clocks().now = clocks().now.addDays(-3);
    runTask(store.stopTimer());

    const auto stops = stopRequests();
    ASSERT_EQ(stops.size(), 1);
    const QJsonObject body = stops[0].jsonBody();
    EXPECT_EQ(body["ended_at"].toString(), serverTimeText(anchor.addMSecs(90'250)));
    // Exactly three fraction digits and a Z are required, so a time ending in 30.25Z would fail.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                    .match(body["ended_at"].toString())
                    .hasMatch());
    EXPECT_EQ(body["expected_state_version"].toInteger(), running.stateVersion);
    EXPECT_EQ(body["notes"].toString(), running.notes.value());
    EXPECT_FALSE(store.today()->runningTimer); // the refresh after the stop
    EXPECT_FALSE(store.pendingStop());
    EXPECT_FALSE(store.alertMessage());
}

TEST_F(PendingStopTest, WithoutARunningTimerOrADayNothingHappens) {
    // Cleared before the launch, so that the fetched day exists but has no timer; the unlaunched
    // store below covers the missing day.
    server().clearTimer();
    AppStore& store = launchedStore();
    runTask(store.stopTimer());
    EXPECT_FALSE(store.pendingStop());
    EXPECT_TRUE(stopRequests().isEmpty());
    // makeStore destroys the earlier store, so the reference above must not be used from here on.
    runTask(makeStore().stopTimer()); // not launched: no day yet
    EXPECT_TRUE(stopRequests().isEmpty());
}

TEST_F(PendingStopTest, OfflineTheStopIsSealedOnDiskAndTheTimerStaysOnScreen) {
    AppStore& store = launchedStore();
    const RunningTimer running = *store.today()->runningTimer;
    network().setOnline(false);
    runTask(store.stopTimer());

    ASSERT_TRUE(store.pendingStop());
    // A copy, because the second stop at the end replaces the store's own record and the two ids
    // are compared.
    const PendingStop stop = *store.pendingStop();
    EXPECT_EQ(stop.status, PendingStopStatus::pending);
    EXPECT_EQ(stop.teamSlug, "acme");
    EXPECT_EQ(stop.payload.expectedStateVersion, running.stateVersion);
    EXPECT_EQ(stop.queuedAt, clocks().now);
    EXPECT_EQ(store.alertMessage(), kOfflineStopText);
    // The server has confirmed nothing yet, so the displayed timer must stay exactly as it was.
    EXPECT_EQ(store.today()->runningTimer, running);
    EXPECT_TRUE(stopRequests().isEmpty());

    // On disk only the sealed bytes: the store's key opens them, nothing in them reads as the stop.
    const QByteArray sealed = fileBytes("pending-stop.cache");
    // A missing file reads as empty bytes, which contain nothing; without this check the two below
    // would pass for a file that was never written.
    EXPECT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains(upperCaseUuidText(stop.payload.operationId).toLatin1()));
    EXPECT_FALSE(sealed.contains("acme"));
    // A separate reader with the same file and key names shows that the stop can be restored
    // without the store's memory.
    EncryptedFileStore file(QStringLiteral("pending-stop.cache"), QStringLiteral("pending-stop-key"));
    EXPECT_EQ(runTask(file.load<PendingStop>()), stop);

    // A second stop offline replaces the first with a new operation.
    runTask(store.stopTimer());
    EXPECT_NE(store.pendingStop()->payload.operationId, stop.payload.operationId);
}

TEST_F(PendingStopTest, AnOnlineStopThatFindsNoNetworkIsQueuedAsSentWithoutAlert) {
    AppStore& store = launchedStore();
    // The reachability still says online here, so the store does try to send and learns of the
    // lost connection only from the failed request.
    server().injectFault(Fault::dropped(timerPath("acme", "stop")));
    runTask(store.stopTimer());

    ASSERT_TRUE(store.pendingStop());
    EXPECT_FALSE(store.alertMessage());
    EXPECT_FALSE(store.isMutating());
    const auto attempted = stopRequests();
    ASSERT_EQ(attempted.size(), 1);
    // The queued payload encodes to the very bytes already sent. A replay therefore repeats the
    // same operation id and end time instead of describing a second stop.
    EXPECT_EQ(attempted[0].body, json::encode(store.pendingStop()->payload));
}

TEST_F(PendingStopTest, TheNextSuccessfulRefreshReplaysItUnchangedThenRefreshesOnceMore) {
    AppStore& store = storeWithOfflineStop();
    const PendingStop queued = *store.pendingStop();

    runTask(store.search(QStringLiteral("app"))); // a fetch with a query does not replay
    EXPECT_TRUE(stopRequests().isEmpty());
    // The search logged a fetch of its own, which would otherwise appear in the exact list of
    // paths below.
    server().clearRequests();

    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    // The first fetch is answered before the stop is delivered and still shows the timer, so a
    // second one is needed to take it off the screen.
    EXPECT_EQ(requestedPaths(),
              (QStringList{"GET /api/macos/v1/teams/acme/today", "POST /api/macos/v1/teams/acme/timer/stop",
                           "GET /api/macos/v1/teams/acme/today"}));
    EXPECT_EQ(stopRequests().at(0).body, json::encode(queued.payload));
    EXPECT_FALSE(store.pendingStop());
    // File and key must both go, or the next launch could find a stop that was already delivered.
    EXPECT_FALSE(hasFile("pending-stop.cache"));
    EXPECT_FALSE(hasSecretItem("pending-stop-key"));
    EXPECT_FALSE(store.today()->runningTimer);
}

struct RefusedReplay {
    const char* what;
    int status;
    QByteArray body;
    PendingStopStatus status_after;
    QString message;

    // GoogleTest finds this by argument lookup and prints the case's label instead of the raw
    // bytes of the struct.
    friend void PrintTo(const RefusedReplay& c, std::ostream* out) { *out << c.what; }
};

class RefusedReplayTest : public PendingStopTest, public ::testing::WithParamInterface<RefusedReplay> {};

TEST_P(RefusedReplayTest, IsKeptWithTheReasonAndOnlyARetrySendsItAgainUnchanged) {
    const RefusedReplay& c = GetParam();
    AppStore& store = storeWithOfflineStop();
    const PendingStop queued = *store.pendingStop();
    // The fault covers one request, which is why the retry further down gets a normal answer.
    server().injectFault(
        Fault::statusAnswer(timerPath("acme", "stop"), c.status, c.body, "application/json"));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));

    ASSERT_TRUE(store.pendingStop());
    EXPECT_EQ(store.pendingStop()->status, c.status_after);
    EXPECT_EQ(store.pendingStop()->message, c.message);
    EXPECT_FALSE(store.alertMessage());
    EncryptedFileStore file(QStringLiteral("pending-stop.cache"), QStringLiteral("pending-stop-key"));
    // The outcome is saved as well as the payload, so the status and its message survive a
    // relaunch.
    EXPECT_EQ(runTask(file.load<PendingStop>()), store.pendingStop());

    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_EQ(stopRequests().size(), 1); // never replayed on its own

    runTask(store.retryPendingStop());
    const auto stops = stopRequests();
    ASSERT_EQ(stops.size(), 2);
    // The retry sends the payload frozen at the first click; neither the end time nor the
    // operation id is made anew.
    EXPECT_EQ(stops[1].body, json::encode(queued.payload));
    EXPECT_FALSE(store.pendingStop());
    EXPECT_FALSE(store.today()->runningTimer);
}

// A 409 ends as conflict and a 500 as failed, each with the message from the answer's error
// object. The 200 with an empty object counts as failed too: it has no usable content and no
// message, so the store supplies its own text.
INSTANTIATE_TEST_SUITE_P(
    Store, RefusedReplayTest,
    ::testing::Values(RefusedReplay{"conflict", 409,
                                    R"({"error":{"message":"The timer changed after you last saw it."}})",
                                    PendingStopStatus::conflict, "The timer changed after you last saw it."},
                      RefusedReplay{"server error", 500, R"({"error":{"message":"Try again later."}})",
                                    PendingStopStatus::failed, "Try again later."},
                      RefusedReplay{"undecodable answer", 200, "{}", PendingStopStatus::failed,
                                    "Quenvarel returned an unexpected response."}));

TEST_F(PendingStopTest, ARevokedReplayDropsOnlyTheStopAndARejectedTokenSignsOut) {
    {
        AppStore& store = storeWithOfflineStop();
        server().injectFault(Fault::statusAnswer(timerPath("acme", "stop"), 403));
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
        EXPECT_FALSE(store.pendingStop());
        EXPECT_FALSE(hasFile("pending-stop.cache"));
        // The refresh's own fetch succeeded and only the replay met the 403, so the team stays
        // selected. A 403 to a direct online stop drops the team instead, as RefusedStopTest
        // expects.
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_EQ(store.selectedTeam()->slug, "acme");
    }
    {
        // This call replaces the store of the first block, so each block keeps its reference in
        // its own scope.
        AppStore& store = storeWithOfflineStop();
        server().injectFault(Fault::statusAnswer(timerPath("acme", "stop"), 401));
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
        EXPECT_FALSE(store.pendingStop());
        EXPECT_EQ(store.phase(), Phase::signedOut);
    }
}

TEST_F(PendingStopTest, AReplayStillOfflineKeepsItPending) {
    AppStore& store = storeWithOfflineStop();
    const PendingStop queued = *store.pendingStop();
    server().injectFault(Fault::dropped(timerPath("acme", "stop")));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    // The whole record is compared, not just its presence: a lost connection must not turn the
    // status into failed or add a message.
    EXPECT_EQ(store.pendingStop(), queued);
}

TEST_F(PendingStopTest, ThirtyDaysOnTheLocalClockAndTheStopIsDroppedUnsent) {
    AppStore& store = storeWithOfflineStop();
    // 2,592,000 s is 30 days of 86,400 s. One second short of that the stop is kept; at exactly 30
    // days it is dropped.
    clocks().now = clocks().now.addSecs(2'592'000 - 1);
    // Offline for this refresh, because a working network would deliver the stop and it would be
    // gone for another reason.
    network().setOnline(false);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_TRUE(store.pendingStop());

    clocks().now = clocks().now.addSecs(1);
    // Back online, so that the empty request log below is due to the age of the stop and not to a
    // missing connection.
    network().setOnline(true);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_FALSE(store.pendingStop());
    EXPECT_TRUE(stopRequests().isEmpty());
}

TEST_F(PendingStopTest, DiscardForgetsItWithItsFileAndKey) {
    AppStore& store = storeWithOfflineStop();
    runTask(store.discardPendingStop());
    EXPECT_FALSE(store.pendingStop());
    EXPECT_FALSE(hasFile("pending-stop.cache"));
    EXPECT_FALSE(hasSecretItem("pending-stop-key"));
    // The refresh shows that no copy left in memory is replayed after the discard.
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_TRUE(stopRequests().isEmpty());
}

TEST_F(PendingStopTest, AnAnswerForAStopDiscardedMeanwhileBringsNothingBack) {
    AppStore& store = storeWithOfflineStop();
    Fault refused = Fault::statusAnswer(timerPath("acme", "stop"), 409, R"({"error":{"message":"Stale"}})",
                                        "application/json");
    // The answer is held back for 600 ms to leave time for the discard between the request and its
    // 409.
    refused.delayMs = 600;
    server().injectFault(refused);
    // The task is kept rather than run to its end, so the discard can happen while the replay
    // waits for its answer.
    auto refresh = store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true});
    ASSERT_TRUE(spinUntil([&] { return !stopRequests().isEmpty(); })); // the replay is on its way
    runTask(store.discardPendingStop());
    // Waiting here lets the late 409 be handled before the checks; without it they could pass too
    // early.
    runTask(std::move(refresh));
    EXPECT_FALSE(store.pendingStop());
    EXPECT_FALSE(hasFile("pending-stop.cache"));
}

TEST_F(PendingStopTest, AStopMadeOfflineIsDeliveredByTheNextLaunchWithItsOriginalIdentity) {
    AppStore& store = launchedStore();
    network().setOnline(false);
    runTask(store.stopTimer());
    // Copied out, because makeStore destroys this store and its pending stop.
    const StopTimerPayload frozen = store.pendingStop()->payload;

    server().clearRequests();
    // makeStore also creates a new reachability, so the offline switch set above does not carry
    // over; the token in the keyring does.
    AppStore& relaunched = makeStore(); // the app quit and started again, now online
    runTask(relaunched.launch());

    const auto stops = stopRequests();
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0].jsonBody()["operation_id"].toString(), upperCaseUuidText(frozen.operationId));
    EXPECT_EQ(stops[0].jsonBody()["ended_at"].toString(), frozen.endedAt);
    // The fetch made by the launch itself triggers the replay, with no separate refresh call
    // needed.
    EXPECT_EQ(
        requestedPaths(),
        (QStringList{"GET /api/macos/v1/session", "GET /api/macos/v1/teams/acme/today",
                     "POST /api/macos/v1/teams/acme/timer/stop", "GET /api/macos/v1/teams/acme/today"}));
    EXPECT_FALSE(relaunched.pendingStop());
    EXPECT_FALSE(relaunched.today()->runningTimer);
}

namespace {

struct RefusedStop {
    const char* what;
    int status;
    Phase phase;
    bool alerts;
    // The team left selected afterwards; absent when the store signed out or has none.
    std::optional<QString> team;

    friend void PrintTo(const RefusedStop& c, std::ostream* out) { *out << c.what; }
};

class RefusedStopTest : public PendingStopTest, public ::testing::WithParamInterface<RefusedStop> {};

} // namespace

// An online stop refused by the server is never queued: it alerts, signs out or drops the team.
TEST_P(RefusedStopTest, IsReportedAndNeverQueued) {
    const RefusedStop& c = GetParam();
    AppStore& store = launchedStore();
    // Removes anything left by the launch, so that an alert found later comes from the stop.
    store.setAlertMessage(std::nullopt);
    server().injectFault(Fault::statusAnswer(timerPath("acme", "stop"), c.status));
    runTask(store.stopTimer());

    EXPECT_FALSE(store.pendingStop());
    EXPECT_FALSE(hasFile("pending-stop.cache"));
    EXPECT_FALSE(store.isMutating());
    EXPECT_EQ(store.phase(), c.phase);
    EXPECT_EQ(store.alertMessage().has_value(), c.alerts);
    EXPECT_EQ(store.selectedTeam() ? std::optional<QString>(store.selectedTeam()->slug) : std::nullopt,
              c.team);
    // Only the alerting cases keep the same team and day; after a 401 or 403 there may be no day,
    // or another team's.
    if (c.alerts) {
        EXPECT_TRUE(store.today()->runningTimer); // nothing confirmed a stop
    }
}

// After the 403 the store moves on to the harbor team. The status code becomes the test name, so
// it must differ between cases.
INSTANTIATE_TEST_SUITE_P(
    Store, RefusedStopTest,
    ::testing::Values(RefusedStop{"conflict", 409, Phase::ready, true, QStringLiteral("acme")},
                      RefusedStop{"server error", 500, Phase::ready, true, QStringLiteral("acme")},
                      RefusedStop{"rejected token", 401, Phase::signedOut, false, std::nullopt},
                      RefusedStop{"revoked team", 403, Phase::ready, false, QStringLiteral("harbor")}),
    [](const auto& info) { return std::to_string(info.param.status); });
