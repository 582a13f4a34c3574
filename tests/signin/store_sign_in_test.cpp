// The store's sign-in and sign-out against the demo server, with the real keyring and encrypted files;
// the browser is the test's, which hands the callback straight to the sign-in service.

#include "locked_keyring.h"
#include "records/pending_stop.h"
#include "runtime/preferences.h"
#include "secret_tool.h"
#include "sign_in_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Drives the store through sign-in, launch and sign-out, then compares what is left in the store,
// in the keyring and files, and in the server's record of requests. Each test calls makeApp()
// first, because store() and network() reach into what it builds. The browser's behaviour is set
// before the sign-in that needs it, and runTask() then carries the task to its end. recordPhases()
// attaches to the current store, so it comes after makeApp() and before the phases of interest.
class StoreSignInTest : public SignInTest {
protected:
    // The user approves in the browser and the desktop hands the callback over.
    void approveInBrowser() {
        // store() is looked up when a page opens, not here, so the callback goes to the store that
        // exists then.
        browser().onOpen = [this](const QUrl& page) {
            store().webAuthentication().receiveCallback(approvedCallback(page));
        };
    }

    // Every phase the store takes from now on, in order.
    void recordPhases() {
        // The starting phase is not recorded, only changes. The list is not cleared, so a second
        // call in one test would append to it.
        QObject::connect(&store(), &AppStore::phaseChanged, &store(),
                         [this] { m_phases.append(store().phase()); });
    }
    const QList<Phase>& phases() const { return m_phases; }

private:
    QList<Phase> m_phases;
};

TEST_F(StoreSignInTest, CancellingSignsOutWithTheAlertAndKeepsNothing) {
    makeApp();
    recordPhases();
    browser().onOpen = [this](const QUrl&) { store().cancelSignIn(); };
    runTask(store().signIn());

    EXPECT_EQ(phases(), (QList<Phase>{Phase::loading, Phase::signedOut}));
    EXPECT_EQ(store().alertMessage(), "Sign-in was cancelled.");
    EXPECT_FALSE(store().token());
    EXPECT_FALSE(secretToolLookup(QStringLiteral("access-token")));
    // Only approvedCallback() fetches the authorization page, and this browser cancels instead, so
    // even the page request is absent.
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(StoreSignInTest, ASecondSignInTakesOverAndTheFirstLeavesNoTrace) {
    makeApp();
    recordPhases();
    QSignalSpy alerts(&store(), &AppStore::alertMessageChanged);
    // No onOpen is set yet, so the first page is opened but never answered and this sign-in keeps
    // waiting.
    auto first = store().signIn();
    ASSERT_TRUE(spinUntil([&] { return store().webAuthentication().isWaiting(); }));

    approveInBrowser();
    auto second = store().signIn();
    runTask(std::move(first));
    // The first ended as superseded: no sign-in screen, no alert while the second waits.
    EXPECT_EQ(store().phase(), Phase::loading);
    runTask(std::move(second));

    // Two sign-ins give one loading: the second starts while the phase is already loading, and the
    // first adds no signedOut when it ends.
    EXPECT_EQ(phases(), (QList<Phase>{Phase::loading, Phase::ready}));
    // The spy also catches an alert that was raised and cleared again, which a look at the final
    // message would miss.
    EXPECT_EQ(alerts.count(), 0);
    ASSERT_TRUE(store().token());
    EXPECT_EQ(secretToolLookup(QStringLiteral("access-token")), store().token()->toUtf8());
    EXPECT_EQ(exchanges().size(), 1);
}

// A stop asked while a sign-in waits for the browser is no stop held for whoever signs in next: the
// account that signs in keeps its running timer.
TEST_F(StoreSignInTest, AStopAskedWhileASignInWaitsIsNotSentAfterIt) {
    makeApp().start();
    ASSERT_TRUE(spinUntil([this] { return store().phase() == Phase::signedOut; }));
    auto signingIn = store().signIn();
    ASSERT_TRUE(spinUntil([this] { return store().webAuthentication().isWaiting(); }));
    emit app().shortcutActionRequested(ShortcutAction::stop);
    emit app().shortcutActionRequested(ShortcutAction::stop);

    // Without an onOpen the page was only recorded, so the test fetches the callback itself. That
    // fixes the order: wait, stop requests, callback.
    store().webAuthentication().receiveCallback(approvedCallback(browser().opened.last()));
    runTask(std::move(signingIn));
    ASSERT_EQ(store().phase(), Phase::ready);
    ASSERT_TRUE(store().today() && store().today()->runningTimer);
    // A request that must not come gives nothing to wait for; this leaves a late stop time to
    // reach the server.
    QTest::qWait(300);
    EXPECT_TRUE(
        requestsTo(server(), QStringLiteral("POST"), QStringLiteral("api/macos/v1/teams/acme/timer/stop"))
            .isEmpty());
    EXPECT_TRUE(store().today()->runningTimer);
}

TEST_F(StoreSignInTest, TheDeviceIdentifierOutlivesSignOutAndServesTheNextSignIn) {
    makeApp();
    approveInBrowser();
    QStringList sentDeviceIds;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Both records are emptied each round, so the single exchange and the first opened page
        // below belong to this round.
        server().clearRequests();
        browser().opened.clear();
        runTask(store().signIn());
        ASSERT_EQ(store().phase(), Phase::ready);
        ASSERT_EQ(exchanges().size(), 1);
        const QString exchanged = exchanges().first().jsonBody().value("device_id").toString();
        EXPECT_EQ(QUrlQuery(browser().opened.value(0)).queryItemValue("device_id"), exchanged);
        sentDeviceIds.append(exchanged);

        runTask(store().signOut());
        ASSERT_EQ(store().phase(), Phase::signedOut);
    }
    EXPECT_EQ(sentDeviceIds.first(), sentDeviceIds.last());
    // The same identifier has two spellings: lower case when sent, upper case in the preferences,
    // as in ab12 and AB12.
    EXPECT_EQ(sentDeviceIds.first(), store().deviceIdentifier().toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(Preferences::shared().deviceId(),
              store().deviceIdentifier().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(StoreSignInTest, SignOutForgetsTheAccountAndTheQueuedStopWhateverTheServerSays) {
    struct Case {
        const char* what;
        bool online;
        std::optional<int> answer; // a fault's status; none: the server's own answer
    };
    const Case cases[] = {
        {"online, answered by the server", true, std::nullopt},
        {"offline", false, std::nullopt},
        {"online, answered 401", true, 401},
        {"online, answered 500", true, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString token = server().issueToken();
        // Put straight into the keyring, the token lets launch() reach ready without a browser.
        ASSERT_FALSE(storeKeychainData(token.toUtf8(), QStringLiteral("access-token")));
        const PendingStop stop{
            QStringLiteral("acme"),
            StopTimerPayload{QUuid::createUuid(), QStringLiteral("2026-12-16T09:00:00.000Z"), 7,
                             std::nullopt},
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc()),
            PendingStopStatus::pending, std::nullopt};
        EncryptedFileStore pendingFile(QStringLiteral("pending-stop.cache"),
                                       QStringLiteral("pending-stop-key"));
        ASSERT_FALSE(runTask(pendingFile.save(stop)));

        makeApp();
        network().setOnline(false); // launched offline, so the stop stays queued
        runTask(store().launch());
        ASSERT_EQ(store().phase(), Phase::ready);
        ASSERT_EQ(store().pendingStop(), stop);
        ASSERT_TRUE(hasFile("today.cache") && hasFile("pending-stop.cache"));

        network().setOnline(c.online);
        if (c.answer) {
            Fault fault = Fault::statusAnswer(kSessionPath, *c.answer);
            // Limited to DELETE, because the session check at the end of the round uses the same
            // path and needs the server's own answer.
            fault.method = QStringLiteral("DELETE");
            server().injectFault(fault);
        }
        // Drops whatever came before, so the counts below cover sign-out alone.
        server().clearRequests();
        runTask(store().signOut());

        const auto deletes = requestsTo(server(), QStringLiteral("DELETE"), kSessionPath);
        EXPECT_EQ(deletes.size(), c.online ? 1 : 0);
        EXPECT_EQ(server().requests().size(), deletes.size()) << "sign-out sent something else";
        if (!deletes.isEmpty()) {
            EXPECT_EQ(deletes.first().header("Authorization"), "Bearer " + token);
        }
        EXPECT_EQ(store().phase(), Phase::signedOut);
        EXPECT_FALSE(store().alertMessage());
        EXPECT_FALSE(store().token() || store().session() || store().today() || store().selectedTeam() ||
                     store().pendingStop());
        EXPECT_FALSE(secretToolLookup(QStringLiteral("access-token")));
        EXPECT_FALSE(hasFile("today.cache") || hasFile("pending-stop.cache"));
        EXPECT_FALSE(hasSecretItem("cache-key") || hasSecretItem("pending-stop-key"));
        // Only a sign-out the server answered itself revoked the token there.
        const auto session = runTask(APIClient(server().baseUrl(), token).request<SessionData>(kSessionPath));
        // The session request must fail only in the first row. Offline the server hears nothing,
        // and with 401 or 500 the fault answers in its place, so the token still works.
        EXPECT_EQ(!session, c.online && !c.answer);
        // Run by hand to give the next row a clean keyring and data directory. The framework calls
        // it once more after the test, when resetting the empty pointers does nothing.
        TearDown();
        server().reset();
    }
}

// Runs by its own ctest entry: the keyring stays locked for the rest of the process.
using SignInLockedKeyring = StoreSignInTest;

TEST_F(SignInLockedKeyring, ATokenTheKeyringCannotKeepIsDropped) {
    makeApp();
    // Locked only once the application exists, and before the sign-in tries to store its token.
    lockDefaultCollection();
    recordPhases();
    approveInBrowser();
    runTask(store().signIn());

    EXPECT_EQ(phases(), (QList<Phase>{Phase::loading, Phase::signedOut}));
    EXPECT_EQ(store().alertMessage(), "Keychain storage is unavailable.");
    EXPECT_FALSE(store().token());
    // The exchange did go through, so the sign-in fails at storing the token, not at getting it.
    EXPECT_EQ(exchanges().size(), 1);
    EXPECT_TRUE(requestsTo(server(), QStringLiteral("GET"), kSessionPath).isEmpty())
        << "the dropped token was used";
}

} // namespace
