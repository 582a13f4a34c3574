// The main window's content: the screen each store state routes to, the sign-in and no-team screens'
// texts and presses, giving up a sign-in that waits for the browser, the alert over every screen, and
// the loop started when the window shows.

#include "browser_approval.h"
#include "manual_timers.h"
#include "runtime/preferences.h"
#include "store/app_runtime_coordinator.h"
#include "store_test_support.h"
#include "ui/root_view_model.h"

#include <QCoroSignal>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using Route = RootViewModel::Route;

// Holds the loop at its first wait until released, so nothing sleeps and nothing is left running.
class HeldWaiter : public QObject, public LoopWaiter {
    Q_OBJECT

public:
    // Raised as each wait begins, so a test can tell how often the loop has come round to waiting:
    // 1 means its first pass is over and it is now held.
    int waits = 0;

    // The requested delay is ignored: however long the loop asks to wait, it stays suspended until
    // release() emits the signal. The count goes up before the suspension, so a test that sees it
    // change knows the loop has reached this point.
    QCoro::Task<> wait(std::chrono::milliseconds) override {
        ++waits;
        co_await qCoro(this, &HeldWaiter::released);
    }
    // Resumes whatever is suspended in wait() at this moment. Nothing is remembered, so a wait
    // that begins after the call needs a release of its own.
    void release() { emit released(); }

signals:
    void released();
};

class RootViewModelTest : public StoreTest {
protected:
    RootViewModel& model(AppStore& store) {
        auto waiter = std::make_unique<HeldWaiter>();
        m_waiter = waiter.get();
        m_coordinator = std::make_unique<AppRuntimeCoordinator>(std::move(waiter));
        auto pressGuard = std::make_unique<ManualWakeUpTimer>();
        m_pressGuard = pressGuard.get();
        m_model = std::make_unique<RootViewModel>(store, *m_coordinator, std::move(pressGuard));
        return *m_model;
    }
    HeldWaiter& waiter() { return *m_waiter; }
    // Ends the press guard of the browser wait's controls: a double-click interval has passed.
    ManualWakeUpTimer& pressGuard() { return *m_pressGuard; }

    // The order matters: the model goes first because it refers to both store and coordinator,
    // then the base class lets go of the store, then the held loop is released, and only then does
    // the coordinator go, taking the waiter with it.
    void TearDown() override {
        m_model.reset();
        StoreTest::TearDown();
        // The loop wakes to find its store gone and ends, before its coordinator goes.
        if (m_waiter) {
            // Has to come before the coordinator is reset, since the waiter is destroyed along
            // with it. The pointer is null when a test never called model().
            m_waiter->release();
        }
        m_coordinator.reset();
    }

private:
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    HeldWaiter* m_waiter = nullptr;
    ManualWakeUpTimer* m_pressGuard = nullptr;
    std::unique_ptr<RootViewModel> m_model;
};

// One starting situation and what the window should then show. The four flags are applied in the
// test body before the route is read; `state` only names the case in failure messages.
struct RouteCase {
    const char* state;
    bool launched;
    bool signedIn;
    bool offline;
    bool everyTeamRefused;
    Route route;
    bool canSignIn;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.state; }
};

class RouteTest : public RootViewModelTest, public ::testing::WithParamInterface<RouteCase> {};

} // namespace

TEST_P(RouteTest, ShowsItsScreenWithTheAlertOverIt) {
    const RouteCase& c = GetParam();
    // The token and the server's refusals are put in place before the store exists, so that its
    // launch already meets them.
    if (c.signedIn) {
        storeSignedInToken();
    }
    if (c.everyTeamRefused) {
        refuseEveryTeam(server());
    }
    AppStore& store = makeStore();
    RootViewModel& root = model(store); // watching from the first moment
    network().setOnline(!c.offline);
    // The "launching" case skips this, which leaves the store as it was made: it has a token but
    // has not acted on it, and the route must be progress.
    if (c.launched) {
        runTask(store.launch());
    }
    EXPECT_EQ(root.route(), c.route);
    EXPECT_EQ(root.canSignIn(), c.canSignIn);
    // No case here has a sign-in under way, so there is never one to cancel, not even where the
    // progress screen shows.
    EXPECT_FALSE(root.canCancelSignIn());

    // The alert shows over whatever screen is there; dismissing it clears the store's message, and a
    // later message shows it again.
    QSignalSpy alert(&root, &RootViewModel::alertChanged);
    for (const QString& message :
         {QStringLiteral("Reconnect before switching teams."), QStringLiteral("Later")}) {
        store.setAlertMessage(message);
        EXPECT_TRUE(root.isAlertPresented());
        EXPECT_EQ(root.alertMessage(), message);
        root.dismissAlert();
        EXPECT_FALSE(store.alertMessage());
        EXPECT_FALSE(root.isAlertPresented());
        EXPECT_EQ(root.alertMessage(), "");
    }
    root.dismissAlert(); // already gone: nobody is told
    // Two messages, each shown once and dismissed once, make four changes. A fifth would mean that
    // the dismissal with no message present had also emitted.
    EXPECT_EQ(alert.size(), 4);
    EXPECT_EQ(root.route(), c.route);
}

// Cases are named by index, 0 to 4, because GoogleTest allows only letters, digits and underscores
// in a parameter name and the state texts contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Root, RouteTest,
    ::testing::Values(
        //        state                                         launched signedIn offline refused
        RouteCase{"launching", false, true, false, false, Route::progress, false},
        RouteCase{"signed out", true, false, false, false, Route::signIn, true},
        RouteCase{"signed out and offline", true, false, true, false, Route::signIn, true},
        RouteCase{"ready with a team", true, true, false, false, Route::today, false},
        RouteCase{"ready with no team though the session lists teams", true, true, false, true, Route::noTeam,
                  false}),
    [](const auto& info) { return std::to_string(info.index); });

// Compares the store's phases with the route's changes over one launch: two phase changes must
// produce a single route change.
TEST_F(RootViewModelTest, LaunchingAndLoadingShowOneProgressScreenUntilReady) {
    storeSignedInToken();
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    QSignalSpy routes(&root, &RootViewModel::routeChanged);
    QList<Phase> phases;
    // The phase is read inside the handler, so the list holds what the store reported at the
    // moment of each signal, including a loading phase that is over by the time launch() returns.
    QObject::connect(&store, &AppStore::phaseChanged, &root, [&] { phases.append(store.phase()); });

    runTask(store.launch());
    EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::ready}));
    EXPECT_EQ(root.route(), Route::today);
    EXPECT_EQ(routes.size(), 1); // progress to today, nothing for loading in between
}

TEST_F(RootViewModelTest, ASignInWaitingForTheBrowserCanBeCancelledBackToTheSignInScreen) {
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    runTask(store.launch());
    ASSERT_EQ(root.route(), Route::signIn);
    QSignalSpy cancellable(&root, &RootViewModel::canCancelSignInChanged);

    root.signIn();
    EXPECT_EQ(root.route(), Route::progress); // at once: the phase turns as the sign-in begins
    ASSERT_TRUE(spinUntil([&] { return root.canCancelSignIn(); }));
    ASSERT_EQ(openedURLs().size(), 1);
    EXPECT_TRUE(openedURLs()[0].path().endsWith("/macos/authorize"));

    pressGuard().ring();
    root.cancelSignIn();
    ASSERT_TRUE(spinUntil([&] { return root.route() == Route::signIn; }));
    EXPECT_FALSE(root.canCancelSignIn());
    EXPECT_EQ(cancellable.size(), 2);
    EXPECT_TRUE(root.isAlertPresented());
    EXPECT_EQ(root.alertMessage(), "Sign-in was cancelled.");

    root.dismissAlert();
    EXPECT_FALSE(store.alertMessage());
}

// The session is there although no team is usable, so the account link has to come from the
// session.
TEST_F(RootViewModelTest, NoTeamOpensTheAccountPageOfTheSession) {
    refuseEveryTeam(server());
    storeSignedInToken();
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    runTask(store.launch());
    ASSERT_EQ(root.route(), Route::noTeam);
    root.openAccount();
    const QUrl* account = store.session()->links.find(u"account");
    // Stops the test here when the session has no such link, since the next line dereferences the
    // pointer.
    ASSERT_TRUE(account);
    EXPECT_EQ(openedURLs(), QList<QUrl>{*account});
}

TEST_F(RootViewModelTest, ShowingTheWindowStartsTheOneLoop) {
    storeSignedInToken();
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    root.windowShown();
    // The first wait comes after the launch, so the phase can be checked right away without
    // further spinning.
    ASSERT_TRUE(spinUntil([&] { return waiter().waits == 1; }));
    EXPECT_EQ(store.phase(), Phase::ready);
    root.windowShown(); // shown again after a close: the loop already runs
    QCoreApplication::processEvents();
    EXPECT_EQ(waiter().waits, 1);
    // A second loop, or a second launch, would have asked the server for the session again.
    EXPECT_EQ(requestsTo("GET", kSessionPath).size(), 1);
}

TEST_F(RootViewModelTest, Texts) {
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    const std::pair<const char*, QString> texts[] = {
        {"progressText", QStringLiteral("Syncing with Quenvarel\u2026")},
        {"cancelSignInText", QStringLiteral("Cancel")},
        {"openSignInPageAgainText", QStringLiteral("Open browser again")},
        {"alertTitle", QStringLiteral("Quenvarel")},
        {"alertDismissText", QStringLiteral("Dismiss")},
        {"signInSymbol", QStringLiteral("clock.badge.checkmark")},
        {"signInTitle", QStringLiteral("Quenvarel")},
        {"signInSubtitle",
         QStringLiteral(
             "Your personal timer and today\u2019s time stay in sync with every Quenvarel device.")},
        {"signInButtonText", QStringLiteral("Sign in to Quenvarel")},
        {"signInPrivacyNote", QStringLiteral("The desktop app only reads and changes time you choose. It "
                                             "doesn\u2019t monitor your apps, documents, browsing, idle "
                                             "time, or input.")},
        {"noTeamTitle", QStringLiteral("No active team")},
        {"noTeamSymbol", QStringLiteral("person.2.slash")},
        {"noTeamDescription",
         QStringLiteral("Join or reactivate a team in Quenvarel before tracking time on this computer.")},
        {"openAccountText", QStringLiteral("Open account settings")},
        {"statusItemHintText",
         QStringLiteral(
             "No panel shows Quenvarel\u2019s status item. On GNOME, turn on the \u201CAppIndicator "
             "and KStatusNotifierItem Support\u201D extension to keep the timer in the top bar; "
             "until then, this window is the way in.")},
        {"statusItemHintDismissText", QStringLiteral("Dismiss")},
    };
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(root.property(property).toString(), text) << property;
    }
}

// Where no panel shows the status item, the window says how to get one, once: not again in this run once
// dismissed, and not at a later start.
TEST_F(RootViewModelTest, TheStatusItemHintIsSaidOnce) {
    Preferences::shared().setStatusItemHintShown(false);
    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    QSignalSpy hint(&root, &RootViewModel::showsStatusItemHintChanged);
    EXPECT_FALSE(root.showsStatusItemHint());
    root.explainMissingStatusItem();
    EXPECT_TRUE(root.showsStatusItemHint());
    root.explainMissingStatusItem();
    root.dismissStatusItemHint();
    EXPECT_FALSE(root.showsStatusItemHint());
    root.explainMissingStatusItem();
    EXPECT_FALSE(root.showsStatusItemHint());
    EXPECT_EQ(hint.size(), 2);

    RootViewModel& later = model(store); // the next start
    later.explainMissingStatusItem();
    EXPECT_FALSE(later.showsStatusItemHint());
    Preferences::shared().setStatusItemHintShown(false);
}

// What the progress screen shows: the browser wait is told only while a sign-in waits for the browser;
// the launch before and the session loading after it are the same sync as any other.
namespace {

// The progress screen as the view draws it.
struct ShownProgress {
    QString text;
    bool canCancel;
    bool canOpenAgain;
    Route route;

    bool operator==(const ShownProgress&) const = default;
    friend void PrintTo(const ShownProgress& shown, std::ostream* out) {
        *out << '{' << shown.text.toStdString() << ", " << shown.canCancel << ", " << shown.canOpenAgain
             << ", " << int(shown.route) << '}';
    }
};

} // namespace

TEST_F(RootViewModelTest, TheProgressScreenTellsTheBrowserWaitAndOnlyIt) {
    using Shown = ShownProgress;
    const QString syncing = QStringLiteral("Syncing with Quenvarel\u2026");
    const QString waiting = QStringLiteral("Waiting for you to sign in with your browser\u2026");

    AppStore& store = makeStore();
    RootViewModel& root = model(store);
    QList<Shown> shown;
    const auto record = [&] {
        shown.append(
            {root.progressText(), root.canCancelSignIn(), root.canOpenSignInPageAgain(), root.route()});
    };
    record(); // launching
    QObject::connect(&root, &RootViewModel::canCancelSignInChanged, &root, record);
    runTask(store.launch());
    root.signIn();
    ASSERT_TRUE(spinUntil([&] { return root.canCancelSignIn(); }));
    // The browser approves and hands the link back; the session loads.
    ASSERT_TRUE(store.webAuthentication().receiveCallback(approvedSignInCallback(openedURLs().last())));
    ASSERT_TRUE(spinUntil([&] { return root.route() == Route::today; }));

    EXPECT_EQ(shown, (QList<Shown>{{syncing, false, false, Route::progress},
                                   {waiting, true, true, Route::progress},
                                   {syncing, false, false, Route::progress}}));
}

// The browser wait's buttons take the place of "Sign in to Quenvarel" under the pointer: for the
// desktop's double-click interval after they appear, a press on them is the second click of a
// double-click on the sign-in button and does nothing. Later presses work: "Cancel" gives up, "Open
// browser again" opens the waiting sign-in's own page once more and starts no other.
TEST_F(RootViewModelTest, TheBrowserWaitsButtonsTakeNoPressForADoubleClickIntervalAfterTheyAppear) {
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        void (RootViewModel::*press)();
        bool intervalOver;
        bool cancels;
        int pagesOpened;
    } cases[] = {
        {"Cancel as it appears", &RootViewModel::cancelSignIn, false, false, 1},
        {"Cancel a double-click interval later", &RootViewModel::cancelSignIn, true, true, 1},
        {"Open browser again as it appears", &RootViewModel::openSignInPageAgain, false, false, 1},
        {"Open browser again a double-click interval later", &RootViewModel::openSignInPageAgain, true, false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppStore& store = makeStore();
        RootViewModel& root = model(store);
        root.setDoubleClickInterval(500); // the desktop's, as the view hands it over
        runTask(store.launch());
        const qsizetype openedBefore = openedURLs().size();
        root.signIn();
        ASSERT_TRUE(spinUntil([&] { return root.canCancelSignIn(); }));
        ASSERT_EQ(pressGuard().armed, 500ms); // from the moment the buttons appeared
        const QUrl page = openedURLs().last();

        if (c.intervalOver) {
            pressGuard().ring();
        }
        (root.*c.press)();
        if (c.cancels) {
            ASSERT_TRUE(spinUntil([&] { return root.route() == Route::signIn; }));
            EXPECT_EQ(store.alertMessage(), QStringLiteral("Sign-in was cancelled."));
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(store.webAuthentication().isWaiting());
            EXPECT_EQ(root.route(), Route::progress);
            EXPECT_FALSE(store.alertMessage());
        }
        ASSERT_EQ(openedURLs().size() - openedBefore, c.pagesOpened);
        EXPECT_EQ(openedURLs().last(), page); // the same page, state and challenge

        // A sign-in left waiting is given up, so nothing outlives the store.
        store.cancelSignIn();
        ASSERT_TRUE(spinUntil([&] { return root.route() == Route::signIn; }));
    }
}

#include "root_view_model_test.moc"
