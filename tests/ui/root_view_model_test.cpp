// The main window's content: the screen each store state routes to, the sign-in and no-team screens'
// texts and presses, giving up a sign-in that waits for the browser, the alert over every screen, and
// the loop started when the window shows.

#include "runtime/app_runtime_coordinator.h"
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

// Adds to the store fixture a root model over a coordinator whose loop is held by a HeldWaiter.
// The store comes from the test; the coordinator and the model belong to the fixture.
class RootViewModelTest : public StoreTest {
protected:
    // Builds the coordinator and the model over the given store. The raw waiter pointer is taken
    // before the unique_ptr is moved into the coordinator, which owns the waiter from then on. The
    // coordinator is made before the model because the model refers to it.
    RootViewModel& model(AppStore& store) {
        auto waiter = std::make_unique<HeldWaiter>();
        m_waiter = waiter.get();
        m_coordinator = std::make_unique<AppRuntimeCoordinator>(std::move(waiter));
        m_model = std::make_unique<RootViewModel>(store, *m_coordinator);
        return *m_model;
    }
    // Valid only after model() has run, and only as long as the coordinator lives.
    HeldWaiter& waiter() { return *m_waiter; }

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
    // Not owned: it points into the coordinator, or is null before model().
    HeldWaiter* m_waiter = nullptr;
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

    // Returns while the sign-in is still running, which is why the later steps spin the event loop
    // instead of awaiting a task.
    root.signIn();
    EXPECT_EQ(root.route(), Route::progress); // at once: the phase turns as the sign-in begins
    ASSERT_TRUE(spinUntil([&] { return root.canCancelSignIn(); }));
    ASSERT_EQ(openedURLs().size(), 1);
    EXPECT_TRUE(openedURLs()[0].path().endsWith("/macos/authorize"));

    root.cancelSignIn();
    ASSERT_TRUE(spinUntil([&] { return root.route() == Route::signIn; }));
    EXPECT_FALSE(root.canCancelSignIn());
    // One change when the browser wait began and one when it ended.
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
    };
    // Read by property name, as a QML binding would. A missing or misspelled property gives an
    // invalid QVariant, whose string is empty, and so fails here because no expected text is
    // empty.
    for (const auto& [property, text] : texts) {
        EXPECT_EQ(root.property(property).toString(), text) << property;
    }
}

#include "root_view_model_test.moc"
