// Launch, the session bootstrap and the local sign-out, against the demo server with the real keyring
// and encrypted files.

#include "records/wire_formats.h"
#include "runtime/preferences.h"
#include "store_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// The apostrophe is a typographic one outside ASCII, so the literal is decoded as UTF-8. The alert
// is compared character for character, and a plain apostrophe here would fail the offline test.
const QString kOfflineText = QString::fromUtf8("You’re offline. This action needs a connection.");

using LaunchTest = StoreTest;

} // namespace

// No token is stored first, so launch ends at signedOut with an empty request list. The last two
// checks also pin that starting up creates neither the cache file nor the key that would encrypt
// it.
TEST_F(LaunchTest, FirstStartSignsOutWithoutRequestsOrFiles) {
    AppStore& store = makeStore();
    EXPECT_EQ(store.phase(), Phase::launching); // building reads nothing
    runTask(store.launch());

    EXPECT_EQ(store.phase(), Phase::signedOut);
    EXPECT_FALSE(store.token());
    EXPECT_FALSE(store.alertMessage());
    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_FALSE(hasFile("today.cache"));
    EXPECT_FALSE(hasSecretItem("cache-key"));
}

TEST_F(LaunchTest, WithATokenLoadsTheSessionTheDefaultTeamAndItsDayAndCachesIt) {
    const QString token = storeSignedInToken();
    AppStore& store = makeStore();
    QList<Phase> phases;
    // Connected before launch() but after construction, so the list holds the transitions only:
    // the initial launching phase is never announced, and loading comes first.
    QObject::connect(&store, &AppStore::phaseChanged, [&] { phases.append(store.phase()); });
    runTask(store.launch());

    EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::ready}));
    EXPECT_EQ(store.token(), token);
    ASSERT_TRUE(store.session() && store.selectedTeam() && store.today());
    EXPECT_EQ(store.selectedTeam()->slug, "acme");
    EXPECT_EQ(store.today()->selectedTeam.slug, "acme");
    // The test's clock stands still unless a test moves it, so the confirmation time can be
    // compared exactly instead of within a tolerance.
    EXPECT_EQ(store.lastConfirmedAt(), clocks().now);
    // The order matters: the session answer names the teams, and only then is there a slug to ask
    // the day for.
    EXPECT_EQ(requestedPaths(),
              (QStringList{"GET /api/macos/v1/session", "GET /api/macos/v1/teams/acme/today"}));
    EXPECT_TRUE(hasFile("today.cache"));
    EXPECT_TRUE(hasSecretItem("cache-key"));
    // The clock runs from the snapshot's server time.
    EXPECT_EQ(store.serverNow(), parseServerTime(store.today()->serverTime));
}

// A lost connection says nothing about whether the token is still good. The user lands on sign-in
// because there is no day to show, yet the token stays both in memory and in the keyring for a
// later attempt.
TEST_F(LaunchTest, OfflineWithoutACachedDayLandsOnSignInWithTheOfflineAlertAndKeepsTheToken) {
    const QString token = storeSignedInToken();
    server().injectFault(Fault::dropped(kSessionPath));
    AppStore& store = makeStore();
    runTask(store.launch());

    EXPECT_EQ(store.phase(), Phase::signedOut);
    EXPECT_EQ(store.alertMessage(), kOfflineText);
    EXPECT_EQ(store.token(), token);
    EXPECT_TRUE(hasSecretItem("access-token"));
}

TEST_F(LaunchTest, OfflineWithACachedDayShowsItUnconfirmedWithoutAlert) {
    launchedStore();
    // Copied by value, because makeStore() below replaces the store this day belongs to.
    const TodayData cached = *store().today();

    server().injectFault(Fault::dropped(kSessionPath));
    AppStore& relaunched = makeStore();
    runTask(relaunched.launch());

    EXPECT_EQ(relaunched.phase(), Phase::ready);
    EXPECT_FALSE(relaunched.alertMessage());
    ASSERT_TRUE(relaunched.today());
    EXPECT_EQ(json::encode(*relaunched.today()), json::encode(cached));
    EXPECT_EQ(relaunched.selectedTeam(), cached.selectedTeam);
    // A day read from the cache is shown but does not count as confirmed. Only an answer from the
    // server sets this time.
    EXPECT_FALSE(relaunched.lastConfirmedAt());
}

TEST_F(LaunchTest, RefusedSessionSignsOutSilentlyAndForgetsEverything) {
    for (const int status : {401, 419, 403}) {
        SCOPED_TRACE(status);
        // Each pass ends with the token, cache and key gone, so the account has to be set up again
        // here. The fault goes in afterwards, so that this first launch succeeds and leaves a
        // cached day for the refused relaunch to forget.
        launchedStore();
        server().injectFault(Fault::statusAnswer(kSessionPath, status));
        AppStore& relaunched = makeStore();
        runTask(relaunched.launch());

        EXPECT_EQ(relaunched.phase(), Phase::signedOut);
        EXPECT_FALSE(relaunched.alertMessage());
        EXPECT_FALSE(relaunched.token() || relaunched.today() || relaunched.selectedTeam() ||
                     relaunched.session());
        EXPECT_FALSE(hasSecretItem("access-token"));
        EXPECT_FALSE(hasFile("today.cache"));
        EXPECT_FALSE(hasSecretItem("cache-key"));
    }
}

// The phase depends on what is cached, the alert does not: with no cached day a 503 ends at
// signedOut, with one it ends at ready, and both show the message taken from the error body.
TEST_F(LaunchTest, OtherSessionErrorsAlertAndKeepTheCachedDay) {
    const QByteArray maintenance = R"({"error":{"message":"Down for maintenance."}})";
    {
        storeSignedInToken();
        server().injectFault(Fault::statusAnswer(kSessionPath, 503, maintenance, "application/json"));
        AppStore& store = makeStore();
        runTask(store.launch());
        EXPECT_EQ(store.phase(), Phase::signedOut);
        EXPECT_EQ(store.alertMessage(), "Down for maintenance.");
    }
    {
        // No token is stored again in this block. The launch can only succeed because the 503
        // above left the token in the keyring, unlike a 401, 419 or 403.
        runTask(makeStore().launch()); // a good launch leaves a cached day behind
        server().injectFault(Fault::statusAnswer(kSessionPath, 503, maintenance, "application/json"));
        AppStore& store = makeStore();
        runTask(store.launch());
        EXPECT_EQ(store.phase(), Phase::ready);
        EXPECT_TRUE(store.today());
        EXPECT_EQ(store.alertMessage(), "Down for maintenance.");
    }
}

// The relaunch starts from a cached day that still carries the old name. The new name can only
// show if the team is looked up in the fresh session instead of being kept as cached.
TEST_F(LaunchTest, TheSelectedTeamIsMatchedByIdSoARenameShows) {
    launchedStore();
    server().renameTeam("acme", "Acme Worldwide");
    AppStore& relaunched = makeStore();
    runTask(relaunched.launch());
    ASSERT_TRUE(relaunched.selectedTeam());
    EXPECT_EQ(relaunched.selectedTeam()->name, "Acme Worldwide");
    EXPECT_EQ(relaunched.selectedTeam()->slug, "acme");
}

TEST_F(LaunchTest, ATeamNoLongerInTheSessionGivesWayToTheDefaultTeam) {
    AppStore& store = launchedStore();
    // A copy, since it is used after selectTeam() has changed the store. Index 1 is a team other
    // than the default, so falling back to acme later is a visible change.
    const TeamSummary harbor = store.session()->teams.at(1);
    runTask(store.selectTeam(harbor));
    ASSERT_EQ(store.selectedTeam()->slug, harbor.slug);

    server().revokeMembership(harbor.slug);
    AppStore& relaunched = makeStore();
    runTask(relaunched.launch());
    ASSERT_TRUE(relaunched.selectedTeam());
    EXPECT_EQ(relaunched.selectedTeam()->slug, "acme");
    EXPECT_EQ(relaunched.today()->selectedTeam.slug, "acme");
}

TEST_F(LaunchTest, ASessionWithoutTeamsClearsTheDayAndItsCache) {
    AppStore& store = launchedStore();
    // Revoking changes the server only. The store keeps its old session and day until bootstrap()
    // asks again, which is the moment under test.
    for (const TeamSummary& team : store.session()->teams) {
        server().revokeMembership(team.slug);
    }
    runTask(store.bootstrap());

    // Having no team is not a sign-out: the phase stays ready, and only the team, the day and the
    // day's cache go.
    EXPECT_EQ(store.phase(), Phase::ready);
    EXPECT_FALSE(store.selectedTeam());
    EXPECT_FALSE(store.today());
    EXPECT_FALSE(hasFile("today.cache"));
    EXPECT_FALSE(hasSecretItem("cache-key"));
}

// Thirty days are 30 × 86'400 = 2'592'000 seconds. A stop of exactly that age is dropped and one
// of 2'591'999 seconds is kept, so the limit itself counts as expired.
TEST_F(LaunchTest, PendingStopsExpireAfterThirtyDaysOrWithTheirTeam) {
    struct Case {
        const char* what;
        qint64 ageSeconds;
        const char* slug;
        bool kept;
    };
    const Case cases[] = {
        {"exactly thirty days old", 2'592'000, "acme", false},
        {"a second younger", 2'591'999, "acme", true},
        {"young, of a team not in the session", 60, "nowhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeSignedInToken();
        const PendingStop stop{
            QString::fromLatin1(c.slug),
            StopTimerPayload{QUuid::createUuid(), "2026-12-16T09:00:00.000Z", 7, std::nullopt},
            clocks().now.addSecs(-c.ageSeconds), PendingStopStatus::pending, std::nullopt};
        // Writes the stop under the file and key names the store reads, as if an earlier run had
        // queued it. save() gives back an error if there is one, so a false result means it was
        // written.
        EncryptedFileStore file(QStringLiteral("pending-stop.cache"), QStringLiteral("pending-stop-key"));
        ASSERT_FALSE(runTask(file.save(stop)));

        AppStore& store = makeStore();
        network().setOnline(false); // no replay: only the expiry decides
        runTask(store.launch());
        EXPECT_EQ(store.pendingStop().has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(store.pendingStop(), stop);
        }
        // Called by hand so that the next case does not inherit this one's store, file or keyring
        // items. The framework calls it once more after the loop, and no SetUp() runs in between,
        // so TearDown() has to bear being repeated.
        TearDown();
    }
}

TEST_F(LaunchTest, EqualWritesNotifyNoOneButTheDayAndClockAlwaysNotify) {
    AppStore& store = launchedStore();
    // The spies are attached after the launch, so they count only what the refreshes below emit.
    QSignalSpy today(&store, &AppStore::todayChanged);
    QSignalSpy clock(&store, &AppStore::serverClockChanged);
    QSignalSpy team(&store, &AppStore::selectedTeamChanged);
    QSignalSpy phase(&store, &AppStore::phaseChanged);
    QSignalSpy confirmed(&store, &AppStore::lastConfirmedAtChanged);

    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_EQ(today.count(), 1);
    EXPECT_EQ(clock.count(), 1);
    EXPECT_EQ(team.count(), 0);
    EXPECT_EQ(phase.count(), 0);
    EXPECT_EQ(confirmed.count(), 0); // the clock did not move

    // With the clock moved, the same refresh yields a different confirmation time, and the signal
    // that stayed silent above is now emitted once.
    clocks().now = clocks().now.addSecs(15);
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(LaunchTest, LocalSignOutForgetsTheAccountButKeepsAlertAndDeviceIdentifier) {
    AppStore& store = launchedStore();
    const QUuid device = store.deviceIdentifier();
    // The alert, search text and sheet are set first so that the reset has something to clear or
    // to keep. On a fresh store the checks below would pass without proving anything.
    store.setAlertMessage(QStringLiteral("Shown before"));
    store.setSearchQuery(QStringLiteral("design"));
    store.setPresentedSheet(SheetDestination::workPicker());
    runTask(store.resetToSignedOut());

    EXPECT_EQ(store.phase(), Phase::signedOut);
    EXPECT_FALSE(store.token() || store.session() || store.today() || store.selectedTeam() ||
                 store.pendingStop() || store.lastConfirmedAt() || store.presentedSheet());
    EXPECT_TRUE(store.searchQuery().isEmpty());
    EXPECT_EQ(store.alertMessage(), "Shown before");
    EXPECT_FALSE(hasSecretItem("access-token") || hasSecretItem("cache-key") || hasFile("today.cache"));
    EXPECT_EQ(store.deviceIdentifier(), device);
}

TEST_F(LaunchTest, DeviceIdentifierIsKeptAndAGarbledOneReplaced) {
    const QUuid first = makeStore().deviceIdentifier();
    EXPECT_EQ(store().deviceIdentifier(), first);
    EXPECT_EQ(makeStore().deviceIdentifier(), first); // the next launch
    EXPECT_EQ(Preferences::shared().deviceId(), upperCaseUuidText(first));

    Preferences::shared().setDeviceId(QStringLiteral("not-a-uuid"));
    // This is the same store that returned the first identifier a moment ago. It now returns
    // another, so the value follows the preferences and is not held in memory, and the replacement
    // is written back.
    const QUuid replaced = store().deviceIdentifier();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(Preferences::shared().deviceId(), upperCaseUuidText(replaced));
}

TEST_F(LaunchTest, DeviceLabelIsTheMachinesName) {
    // The name depends on the machine running the test, so only its presence can be checked.
    const QString label = runTask(makeStore().deviceLabel());
    EXPECT_FALSE(label.isEmpty());
}
