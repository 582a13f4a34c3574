// Fetching the day: what a success writes, what each failure does, search, team switching and the
// answers that arrive after the user moved on.

#include "store_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

const QString kOfflineText = QString::fromUtf8("You’re offline. This action needs a connection.");
const QString kUnexpectedText = QStringLiteral("Quenvarel returned an unexpected response.");

using TodaySyncTest = StoreTest;

// One row of the table below: the fault, whether a day is already loaded and whether errors are
// reported go in, the phase and the alert are expected out. What must stay the same in every row
// (day, confirmation time, team) is checked in the test body instead.
struct RefreshFailure {
    const char* what;
    Fault fault;
    bool withDay;
    bool reportsErrors;
    Phase phase;
    std::optional<QString> alert;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
    // instead of the object's raw bytes.
    friend void PrintTo(const RefreshFailure& c, std::ostream* out) { *out << c.what; }
};

// StoreTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test base.
class RefreshFailureTest : public StoreTest, public ::testing::WithParamInterface<RefreshFailure> {};

} // namespace

TEST_P(RefreshFailureTest, KeepsTheDayAndAlertsOnlyWhenAsked) {
    const RefreshFailure& c = GetParam();
    if (!c.withDay) {
        // Has to be injected before launchedStore(), which runs the launch to its end and would
        // otherwise fetch the day.
        server().injectFault(Fault::statusAnswer(todayPath("acme"), 500)); // the launch gets no day
    }
    AppStore& store = launchedStore();
    // Checks the starting point: without it, a row could pass with the wrong kind of store.
    ASSERT_EQ(store.today().has_value(), c.withDay);
    // A failed launch may have left an alert of its own; clearing it means that an alert seen
    // later comes from the refresh.
    store.setAlertMessage(std::nullopt);
    // Comparing the encoded JSON covers every encoded field at once, and a missing day becomes
    // empty bytes, so the same comparison serves the rows without one.
    const auto dayBefore = store.today() ? json::encode(*store.today()) : QByteArray();
    const auto confirmedBefore = store.lastConfirmedAt();

    // Moves the clock so that a refresh which wrongly counted as confirmed would leave a time 30
    // seconds later; with a still clock both times could be equal.
    clocks().now = clocks().now.addSecs(30);
    server().injectFault(c.fault);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = c.reportsErrors, .replaysPendingStop = true}));

    EXPECT_EQ(store.phase(), c.phase);
    EXPECT_EQ(store.alertMessage(), c.alert);
    EXPECT_EQ(store.today() ? json::encode(*store.today()) : QByteArray(), dayBefore);
    EXPECT_EQ(store.lastConfirmedAt(), confirmedBefore);
    EXPECT_EQ(store.selectedTeam()->slug, "acme");
}

// The phase follows from the day: ready with one, loading without. The alert depends on more:
// being offline is silent while a day is shown, even when errors are reported, a server's own
// message is passed on as it is, and an answer that cannot be decoded gets the general text.
INSTANTIATE_TEST_SUITE_P(
    Store, RefreshFailureTest,
    ::testing::Values(
        RefreshFailure{"offline with a day", Fault::dropped(todayPath("acme")), true, true, Phase::ready,
                       std::nullopt},
        RefreshFailure{"offline without a day", Fault::dropped(todayPath("acme")), false, true,
                       Phase::loading, kOfflineText},
        RefreshFailure{"offline without a day, quietly", Fault::dropped(todayPath("acme")), false, false,
                       Phase::loading, std::nullopt},
        RefreshFailure{"server error with a day",
                       Fault::statusAnswer(todayPath("acme"), 500, R"({"error":{"message":"Boom"}})",
                                           "application/json"),
                       true, true, Phase::ready, QString("Boom")},
        RefreshFailure{"server error with a day, quietly", Fault::statusAnswer(todayPath("acme"), 500), true,
                       false, Phase::ready, std::nullopt},
        RefreshFailure{"server error without a day",
                       Fault::statusAnswer(todayPath("acme"), 500, R"({"error":{"message":"Boom"}})",
                                           "application/json"),
                       false, true, Phase::loading, QString("Boom")},
        RefreshFailure{"conflict",
                       Fault::statusAnswer(todayPath("acme"), 409, R"({"error":{"message":"Busy"}})",
                                           "application/json"),
                       true, true, Phase::ready, QString("Busy")},
        RefreshFailure{"undecodable answer", Fault::garbled(todayPath("acme")), true, true, Phase::ready,
                       kUnexpectedText}));

// A 401 is handled apart from the failures in the table above: even with reportsErrors on, the
// user is signed out silently, and the token must be gone from the keyring as well as from memory,
// or the next launch would find it again.
TEST_F(TodaySyncTest, RejectedTokenSignsOutWithoutAlertWhateverReportsErrorsSays) {
    AppStore& store = launchedStore();
    server().injectFault(Fault::statusAnswer(todayPath("acme"), 401));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true}));
    EXPECT_EQ(store.phase(), Phase::signedOut);
    EXPECT_FALSE(store.alertMessage());
    EXPECT_FALSE(store.token());
    EXPECT_FALSE(hasSecretItem("access-token"));
}

// Runs twice with acme revoked each time. A stop queued for acme must vanish from the store and
// from disk; one queued for harbor must survive in both.
TEST_F(TodaySyncTest, RevokedTeamDropsItsDayAndOnlyItsOwnPendingStopThenReloads) {
    for (const char* pendingSlug : {"acme", "harbor"}) {
        SCOPED_TRACE(pendingSlug);
        storeSignedInToken();
        EncryptedFileStore file(QStringLiteral("pending-stop.cache"), QStringLiteral("pending-stop-key"));
        const PendingStop stop{
            QString::fromLatin1(pendingSlug),
            StopTimerPayload{QUuid::createUuid(), "2026-12-16T09:00:00.000Z", 7, std::nullopt}, clocks().now,
            PendingStopStatus::pending, std::nullopt};
        // Saved before the store exists, because the launch is what picks the stop up from disk.
        ASSERT_FALSE(runTask(file.save(stop)));
        AppStore& store = makeStore();
        // makeStore() creates a new reachability object each time, so the switch must come after
        // it and before launch(). It changes only what the store is told: the requests listed
        // below still reach the demo server.
        network().setOnline(false); // keeps the stop queued
        runTask(store.launch());
        ASSERT_TRUE(store.pendingStop());

        server().revokeMembership("acme");
        // Drops the launch's requests, so the list checked below holds only what the refresh
        // caused.
        server().clearRequests();
        QList<Phase> phases;
        QObject::connect(&store, &AppStore::phaseChanged, [&] { phases.append(store.phase()); });
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true}));

        EXPECT_EQ(store.pendingStop().has_value(), QByteArray(pendingSlug) != "acme");
        EXPECT_EQ(hasFile("pending-stop.cache"), QByteArray(pendingSlug) != "acme");
        EXPECT_FALSE(store.alertMessage());
        EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::ready}));
        // The order shows the recovery: acme's day is refused, the session is read again to learn
        // which teams remain, then the day of the remaining team is fetched. No request for a stop
        // appears, as the store believes it is offline.
        EXPECT_EQ(requestedPaths(),
                  (QStringList{"GET /api/macos/v1/teams/acme/today", "GET /api/macos/v1/session",
                               "GET /api/macos/v1/teams/harbor/today"}));
        EXPECT_EQ(store.selectedTeam()->slug, "harbor");
        EXPECT_EQ(store.today()->selectedTeam.slug, "harbor");
        // Destroys the store while the phases list its lambda refers to still exists, and removes
        // the files and keyring items. The server reset then gives acme back for the second round.
        // GoogleTest calls TearDown() once more at the end, when the store is already gone.
        TearDown();
        server().reset();
    }
}

TEST_F(TodaySyncTest, SearchSendsTheTrimmedTextFromTwoCharactersOn) {
    AppStore& store = launchedStore();
    server().clearRequests();

    // Trimmed, this is "w", one character and so too short to send; the text itself is still kept
    // exactly as typed.
    runTask(store.search(QStringLiteral(" w \n")));
    EXPECT_EQ(store.searchQuery(), " w \n");
    EXPECT_TRUE(server().requests().isEmpty());

    runTask(store.search(QStringLiteral("  web  ")));
    EXPECT_EQ(store.searchQuery(), "  web  ");
    EXPECT_EQ(requestedPaths(), QStringList{"GET /api/macos/v1/teams/acme/today?query=web"});
    ASSERT_TRUE(store.today());
    EXPECT_FALSE(store.today()->search.isEmpty());
}

TEST_F(TodaySyncTest, SwitchingTeams) {
    AppStore& store = launchedStore();
    store.setSearchQuery(QStringLiteral("web"));
    server().clearRequests();

    // The same team under another name is no switch.
    TeamSummary renamed = *store.selectedTeam();
    // Only the name differs, so a comparison of whole teams would take this for a switch. The name
    // checked below also shows that the passed copy does not replace the selected team.
    renamed.name = QStringLiteral("Other name");
    runTask(store.selectTeam(renamed));
    EXPECT_EQ(store.selectedTeam()->name, "Acme Studio");
    EXPECT_TRUE(server().requests().isEmpty());

    // Offline only the alert changes.
    network().setOnline(false);
    runTask(store.selectTeam(teamNamed(store, "harbor")));
    EXPECT_EQ(store.alertMessage(), "Reconnect before switching teams.");
    EXPECT_EQ(store.selectedTeam()->slug, "acme");
    EXPECT_TRUE(store.today());
    EXPECT_TRUE(server().requests().isEmpty());

    network().setOnline(true);
    QList<Phase> phases;
    // Connected only now, so the list holds the phases of this one switch and none from the
    // attempts above.
    QObject::connect(&store, &AppStore::phaseChanged, [&] { phases.append(store.phase()); });
    runTask(store.selectTeam(teamNamed(store, "harbor")));
    EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::ready}));
    EXPECT_EQ(store.selectedTeam()->slug, "harbor");
    EXPECT_EQ(store.today()->selectedTeam.slug, "harbor");
    // The "web" set at the start belonged to acme and must not carry over to harbor.
    EXPECT_TRUE(store.searchQuery().isEmpty());

    // The next launch starts from the new team's cached day.
    network().setOnline(true);
    // With the session request dropped, the launch cannot learn the team from the server, so
    // harbor can only come from what was kept on disk. makeStore() destroys the old store, so the
    // reference to it must not be used after that call.
    server().injectFault(Fault::dropped(kSessionPath));
    AppStore& relaunched = makeStore();
    runTask(relaunched.launch());
    EXPECT_EQ(relaunched.selectedTeam()->slug, "harbor");
}

TEST_F(TodaySyncTest, ASlowAnswerForTheTeamLeftBehindDoesNotPutItBack) {
    AppStore& store = launchedStore();
    // The path names acme, so harbor's fetch is not held up and can finish well within the 700 ms.
    server().injectFault(Fault::delayed(todayPath("acme"), 700));
    auto slowAcmeFetch = store.refreshToday(
        std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}); // the loop's fetch, in flight
    runTask(store.selectTeam(teamNamed(store, "harbor")));
    ASSERT_EQ(store.today()->selectedTeam.slug, "harbor");

    // Waits until the late answer has been handled; checking earlier would pass without testing
    // anything.
    runTask(std::move(slowAcmeFetch));
    EXPECT_EQ(store.selectedTeam()->slug, "harbor");
    EXPECT_EQ(store.today()->selectedTeam.slug, "harbor");

    // The cache, too, keeps the team the user chose.
    server().injectFault(Fault::dropped(kSessionPath));
    AppStore& relaunched = makeStore();
    runTask(relaunched.launch());
    EXPECT_EQ(relaunched.today()->selectedTeam.slug, "harbor");
}

// The counterpart of the revoked team above: there a 403 for the selected team reloads the
// session, here the team has been left before the 403 arrives, so it must cause neither a reload
// nor a change of phase.
TEST_F(TodaySyncTest, ALateRevocationOfATeamNoLongerSelectedChangesNothing) {
    AppStore& store = launchedStore();
    Fault revoked = Fault::statusAnswer(todayPath("acme"), 403);
    revoked.delayMs = 700;
    server().injectFault(revoked);
    auto slowAcmeFetch =
        store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true});
    runTask(store.selectTeam(teamNamed(store, "harbor")));
    // Clears the requests of the switch, so an empty list at the end proves that the late refusal
    // did not ask for the session again.
    server().clearRequests();

    runTask(std::move(slowAcmeFetch));
    EXPECT_EQ(store.selectedTeam()->slug, "harbor");
    EXPECT_TRUE(store.session());
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_TRUE(requestedPaths().isEmpty());
}

TEST_F(TodaySyncTest, TheClockRunsFromTheServersTimeOrTheLocalClockWhenItCannotBeRead) {
    AppStore& store = launchedStore();
    const QDateTime serverTime = *parseServerTime(store.today()->serverTime);
    EXPECT_EQ(store.serverNow(), serverTime);
    // The server clock advances with uptime: 1000.0 becomes 1090.5, so serverNow() must be 90.5
    // seconds, or 90,500 ms, past the anchor. The exact comparisons work because the test's uptime
    // moves only when told to.
    clocks().uptime += 90.5;
    EXPECT_EQ(store.serverNow(), serverTime.addMSecs(90'500));
    clocks().now = clocks().now.addSecs(-3600); // the wall clock jumps; the server clock does not
    EXPECT_EQ(store.serverNow(), serverTime.addMSecs(90'500));

    store.anchorServerClock(QStringLiteral("2024-05-06T09:30:00Z")); // no fraction: not server time
    // The fallback pairs the local time, already an hour back, with the current uptime of 1090.5,
    // so the clock runs on from there.
    EXPECT_EQ(store.serverClock().referenceDate, clocks().now);
    EXPECT_EQ(store.serverClock().referenceUptime, clocks().uptime);
}

// The encrypted cache is rewritten when the day changes, not on every fetch of the same day (a new
// nonce would make every rewrite look new on disk): the server's time and a running timer's count move
// with the clock alone, until the file's time falls ten minutes behind. A cache that is missing or
// cannot be read is written at the first fetch.
TEST_F(TodaySyncTest, TheCacheIsRewrittenOnlyWhenTheDayChanged) {
    const QString cachePath = EncryptedFileStore::directoryPath() + QStringLiteral("/today.cache");
    const auto cacheBytes = [&] {
        QFile file(cachePath);
        // A file that cannot be opened reads as empty, which the ASSERT below turns into a clear
        // failure when the launch wrote no cache.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto refresh = [](AppStore& store) {
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    };
    AppStore& store = launchedStore(); // no cache yet: the launch's fetch writes one
    const QByteArray first = cacheBytes();
    ASSERT_FALSE(first.isEmpty());

    // The steps build on each other, so their order matters. The five-second lag is left
    // unwritten, the changed entry then brings the file up to date, and the stopped timer does so
    // again; the last step therefore has to advance the server's clock by the whole limit by
    // itself.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool rewritten;
    };
    const Step steps[] = {
        {"the same day, fetched again", [] {}, false},
        {"the same day a few seconds later", [this] { server().advanceClock(5); }, false},
        {"an entry changed elsewhere", [this] { server().touchEntry(7001); }, true},
        {"a project renamed", [this] { server().renameProject(QStringLiteral("acme"), 1001, "Relaunch"); },
         true},
        {"the timer stopped elsewhere", [this] { server().clearTimer(); }, true},
        {"then the same day again", [] {}, false},
        // The file's clock is what a launch without a network starts from: it may not fall far behind.
        {"the same day, the file's time ten minutes behind",
         [this] { server().advanceClock(AppStore::kCacheClockLagLimit.count()); }, true},
    };
    QByteArray before = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        refresh(store);
        const QByteArray after = cacheBytes();
        EXPECT_EQ(after != before, step.rewritten);
        // Each step is compared with the one before it; against the first bytes, everything after
        // the first rewrite would look rewritten.
        before = after;
    }

    // Read back at the next launch: the same day is not written again.
    AppStore& relaunched = launchedStore();
    refresh(relaunched);
    EXPECT_EQ(cacheBytes(), before);

    // A cache that cannot be read is replaced at the first fetch.
    QFile damaged(cachePath);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(64, 'x'));
    damaged.close();
    AppStore& afterDamage = launchedStore();
    EXPECT_NE(cacheBytes(), QByteArray(64, 'x'));
    refresh(afterDamage);
    // Different bytes alone would not show a usable file, so the cache is also loaded back, which
    // requires that it decrypts and decodes as a day.
    EXPECT_TRUE(runTask(afterDamage.cache().load<TodayData>()).has_value());
}
