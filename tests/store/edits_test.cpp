// The running timer's note, corrections of today's entries, and the web pages opened from the store.

#include "store_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using EditsTest = StoreTest;

// Built without a leading slash, the form requestsTo() is given here; requestedPaths() lists the
// same path with the slash.
QString entryPath(const QString& slug, qint64 id) {
    return QStringLiteral("api/macos/v1/teams/%1/time-entries/%2").arg(slug).arg(id);
}

} // namespace

TEST_F(EditsTest, TheNoteIsSentTrimmedAndABlankOneAsNoNoteAtAll) {
    AppStore& store = launchedStore();
    // Read before the first edit, since the first request must carry the version the store held at
    // that moment.
    const qint64 version = store.today()->runningTimer->stateVersion;
    // Only the ends are trimmed; the blank line inside the note has to survive.
    EXPECT_TRUE(runTask(store.updateTimerNote(QStringLiteral("  Checkout\n\nand payment  \n"))));
    EXPECT_EQ(store.today()->runningTimer->notes, QString("Checkout\n\nand payment"));
    EXPECT_TRUE(runTask(store.updateTimerNote(QStringLiteral(" \n\t "))));
    EXPECT_EQ(store.today()->runningTimer->notes, std::nullopt);

    const auto notes = requestsTo("PATCH", timerPath("acme", "note"));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(keysOf(notes[0]), (QStringList{"expected_state_version", "notes"}));
    EXPECT_EQ(notes[0].jsonBody()["expected_state_version"].toInteger(), version);
    // A blank note is sent by leaving the notes key out, not as an empty string, and the store
    // then holds no note.
    EXPECT_EQ(keysOf(notes[1]), QStringList{"expected_state_version"});
    EXPECT_FALSE(store.isMutating());
}

TEST_F(EditsTest, TheNoteGoesToTheRunningTimersTeam) {
    // Set before the launch so that the first fetch already reports a harbor timer while acme
    // stays selected. The two teams must differ, or the test could not tell which of them the path
    // is built from.
    server().setTimer(TimerSetup("harbor", 2001, 20001).withNotes("Shoot"));
    AppStore& store = launchedStore();
    ASSERT_EQ(store.selectedTeam()->slug, "acme");
    EXPECT_TRUE(runTask(store.updateTimerNote(QStringLiteral("Retouch"))));
    EXPECT_EQ(requestsTo("PATCH", timerPath("harbor", "note")).size(), 1);
}

TEST_F(EditsTest, TheNoteIsRefusedOfflineAndWithoutATimer) {
    AppStore& store = launchedStore();
    network().setOnline(false);
    EXPECT_FALSE(runTask(store.updateTimerNote(QStringLiteral("x"))));
    EXPECT_EQ(store.alertMessage(), "Reconnect before editing the timer note.");

    network().setOnline(true);
    // Cleared so that the check below can show that the second refusal, with no timer running,
    // raises no alert of its own.
    store.setAlertMessage(std::nullopt);
    server().clearTimer();
    // The store still holds the timer from its last fetch; it learns that the timer is gone only
    // through this refresh.
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
    EXPECT_FALSE(runTask(store.updateTimerNote(QStringLiteral("x"))));
    EXPECT_FALSE(store.alertMessage());
    // Covers both attempts: neither the offline one nor the one without a timer reached the
    // server.
    EXPECT_TRUE(requestsTo("PATCH", timerPath("acme", "note")).isEmpty());
}

TEST_F(EditsTest, ACorrectionGoesToTheSelectedTeamWithTheEntrysVersion) {
    AppStore& store = launchedStore();
    // A copy taken before the correction, so its stateVersion is still the one the first request
    // must have sent.
    const TimeEntrySummary entry = entryWithId(store, 7001);
    EXPECT_TRUE(runTask(store.correctEntry(entry, 45 * 60, QStringLiteral("  Kickoff  "), false)));
    // Looked up again rather than reusing the copy, so that the second correction starts from the
    // entry as the store holds it after the first. An outdated version is answered as a conflict.
    EXPECT_TRUE(runTask(store.correctEntry(entryWithId(store, 7001), 50 * 60, QStringLiteral("  "), true)));

    const auto corrections = requestsTo("PATCH", entryPath("acme", 7001));
    ASSERT_EQ(corrections.size(), 2);
    const QJsonObject first = corrections[0].jsonBody();
    EXPECT_EQ(keysOf(corrections[0]),
              (QStringList{"billable", "duration_seconds", "expected_state_version", "notes"}));
    EXPECT_EQ(first["notes"].toString(), "Kickoff");
    // 45 minutes times 60 is 2700 seconds; the second correction's 50 minutes give the 3000
    // expected at the end.
    EXPECT_EQ(first["duration_seconds"].toInteger(), 2700);
    EXPECT_EQ(first["expected_state_version"].toInteger(), entry.stateVersion);
    EXPECT_EQ(keysOf(corrections[1]),
              (QStringList{"billable", "duration_seconds", "expected_state_version"}));
    EXPECT_EQ(entryWithId(store, 7001).durationSeconds, 3000);
}

TEST_F(EditsTest, ACorrectionIsRefusedBeforeTheNetworkWhenItCannotBeMade) {
    AppStore& store = launchedStore();
    struct Case {
        const char* what;
        qint64 entryId;
        bool online;
        const char* alert;
    };
    // The first two cases are online, so only the entry itself can cause the refusal. The last one
    // uses 7001, which other tests here correct successfully, so only the lost connection can.
    const Case cases[] = {
        {"locked entry", 7003, true, "This entry can’t be corrected from the desktop app."},
        {"not editable, not locked", 7004, true, "This entry can’t be corrected from the desktop app."},
        {"offline", 7001, false, "Reconnect before correcting an entry."},
    };
    for (const Case& c : cases) {
        network().setOnline(c.online);
        EXPECT_FALSE(runTask(store.correctEntry(entryWithId(store, c.entryId), 60, QString(), false)))
            << c.what;
        EXPECT_EQ(store.alertMessage(), QString::fromUtf8(c.alert)) << c.what;
    }
    EXPECT_TRUE(server().requests().size() == 2); // the launch's own requests only
}

TEST_F(EditsTest, AConflictingCorrectionShowsTheServersTextAndReloadsQuietly) {
    AppStore& store = launchedStore();
    // Copied before the server's entry changes, so the correction is sent with a version that is
    // already out of date.
    const TimeEntrySummary seen = entryWithId(store, 7001);
    server().touchEntry(7001); // changed elsewhere
    // Drops the launch's requests, leaving just the refused PATCH and the reload that follows it
    // in the list checked below.
    server().clearRequests();
    QSignalSpy alerts(&store, &AppStore::alertMessageChanged);
    EXPECT_FALSE(runTask(store.correctEntry(seen, 600, QString(), true)));

    EXPECT_EQ(store.alertMessage(), "This entry was changed after you opened it.");
    // One change in all: the message is set once, and the reload neither clears it nor puts
    // another in its place.
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(requestedPaths(), (QStringList{"PATCH /api/macos/v1/teams/acme/time-entries/7001",
                                             "GET /api/macos/v1/teams/acme/today"}));
    // The one step comes from touchEntry(); the refused correction added none, and the reload
    // brought the new version into the store.
    EXPECT_EQ(entryWithId(store, 7001).stateVersion, seen.stateVersion + 1);
}

TEST_F(EditsTest, OnlyWebPagesFromTheServerAreOpened) {
    AppStore& store = launchedStore();
    store.openAdvancedEntry();
    store.openAccount();
    ASSERT_EQ(openedURLs().size(), 2); // the demo server's own pages, plain http on loopback
    EXPECT_EQ(openedURLs()[0], store.today()->links.advancedEntry);

    struct Case {
        const char* link;
        bool opened;
    };
    // The first two differ only in scheme: https is opened, while plain http is refused for a host
    // that is not loopback. The rest have schemes that are not web pages at all.
    const Case cases[] = {
        {"https://app.quenvarel.com/time/advanced", true},
        {"http://app.quenvarel.com/time/advanced", false},
        {"file:///etc/passwd", false},
        {"quenvarel://auth/callback?code=x", false},
        {"ssh://app.quenvarel.com/", false},
    };
    for (const Case& c : cases) {
        // The store's own day with one link swapped is served back as a normal answer, so the link
        // reaches the store through a refresh as a real one would.
        TodayData today = *store.today();
        today.links.advancedEntry = QUrl(QString::fromLatin1(c.link));
        server().injectFault(Fault::statusAnswer(
            todayPath("acme"), 200, "{\"data\":" + json::encode(today) + "}", "application/json"));
        runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
        // The list keeps growing across cases and already holds the two pages opened above, so
        // each case is judged by the difference: 1 if opened, 0 if refused.
        const qsizetype before = openedURLs().size();
        store.openAdvancedEntry();
        EXPECT_EQ(openedURLs().size() - before, c.opened ? 1 : 0) << c.link;
    }
}

TEST_F(EditsTest, TheAccountPageComesFromTheDayElseTheSessionElseNowhere) {
    AppStore& store = makeStore();
    // Before any launch there is neither a day nor a session to take a link from, so both calls
    // must do nothing.
    store.openAccount();
    store.openAdvancedEntry();
    EXPECT_TRUE(openedURLs().isEmpty());

    // Injected before the launch, whose day request then fails after the session has been loaded.
    server().injectFault(Fault::statusAnswer(todayPath("acme"), 500)); // a session but no day
    storeSignedInToken();
    AppStore& withSession = makeStore();
    runTask(withSession.launch());
    ASSERT_TRUE(withSession.session() && !withSession.today());
    withSession.openAccount();
    // One in total, which also confirms that the two calls on the first store opened nothing.
    ASSERT_EQ(openedURLs().size(), 1);
    EXPECT_EQ(openedURLs()[0], *withSession.session()->links.find(u"account"));
}
