// The main window's QML over its screen models and a store against the demo server: it loads without a
// single QML warning, its pages follow the store's route, its buttons answer a click and an assistive
// tool's press alike, every dismissal of the alert clears the store's message, and the day's stop and its
// banner reach the server, and so do the note, the correction and the work picker's start from their
// sheets. With QUENVAREL_SCREENSHOT_DIR set, it also writes pictures of the pages and sheets in light and
// dark.

#include "../ui/browser_approval.h"
#include "../ui/manual_timers.h"
#include "app/quenvarel_app.h"
#include "qml_test_support.h"
#include "runtime/preferences.h"
#include "store/app_runtime_coordinator.h"
#include "store_test_support.h"
#include "ui/qml/main_window.h"
#include "ui/qml/sheet_host.h"
#include "ui/root_view_model.h"
#include "ui/sheet_models.h"
#include "ui/timer_menu_model.h"
#include "ui/today_view_model.h"

#include <QAccessible>
#include <QCoroSignal>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <mutex>
#include <unordered_set>

// Qt's hooks for tools that follow objects: slot 3 is called for every QObject made, slot 4 for every one
// destroyed.
extern quintptr qtHookData[];

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// Holds the loop at its first wait until released, so nothing sleeps and nothing is left running.
class HeldWaiter : public QObject, public LoopWaiter {
    Q_OBJECT

public:
    QCoro::Task<> wait(std::chrono::milliseconds) override { co_await qCoro(this, &HeldWaiter::released); }
    void release() { emit released(); }

signals:
    void released();
};

// Every message from QML and JavaScript, and every warning that names a QML file.
QStringList* g_qmlMessages = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void collectQmlMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml = category.startsWith(QLatin1String("qml")) ||
                         category.startsWith(QLatin1String("js")) || message.contains(QLatin1String(".qml"));
    if (g_qmlMessages && type != QtDebugMsg && type != QtInfoMsg && fromQml) {
        g_qmlMessages->append(message);
    }
    g_previousHandler(type, context, message);
}

enum Page { progressPage, signInPage, noTeamPage, todayPage };

class MainWindowTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        g_qmlMessages = &m_messages;
        g_previousHandler = qInstallMessageHandler(collectQmlMessages);
    }

    void TearDown() override {
        unload();
        StoreTest::TearDown();
        qInstallMessageHandler(g_previousHandler);
        g_qmlMessages = nullptr;
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
    }

    // Takes the window down, then its models, the store and the loop, as quitting does.
    void unload() {
        m_engine.reset();
        m_window = nullptr;
        m_sheets.reset();
        m_today.reset();
        m_menu.reset();
        m_root.reset();
        resetStore();
        // The loop wakes to find its store gone and ends, before its coordinator goes.
        if (m_waiter) {
            m_waiter->release();
            m_waiter = nullptr;
        }
        m_coordinator.reset();
    }

    // A new store over the same files, keyring and server, once the window over the last one is gone.
    AppStore& newStore() {
        unload();
        return makeStore();
    }

    // Loads the main window over `store` and shows it.
    QQuickWindow& load(AppStore& store) {
        auto waiter = std::make_unique<HeldWaiter>();
        m_waiter = waiter.get();
        m_coordinator = std::make_unique<AppRuntimeCoordinator>(std::move(waiter));
        auto pressGuard = std::make_unique<ManualWakeUpTimer>();
        m_pressGuard = pressGuard.get();
        m_root = std::make_unique<RootViewModel>(store, *m_coordinator, std::move(pressGuard));
        m_menu = std::make_unique<TimerMenuModel>(store);
        m_today = std::make_unique<TodayViewModel>(store);
        m_sheets = std::make_unique<SheetHost>(store);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(),
                         [this](const QList<QQmlError>& errors) {
                             for (const QQmlError& error : errors) {
                                 m_messages.append(error.toString());
                             }
                         });
        m_window = loadMainWindow(*m_engine, {*m_root, *m_menu, *m_today, *m_sheets});
        EXPECT_TRUE(m_window);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return *m_window;
    }

    template <typename T = QQuickItem>
    T* find(const char* name) {
        T* found = m_window->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // The page shown; the day's page only once it has been made (after the window shows, a frame or two
    // after the route turned to it).
    int page() {
        const int index = find<QObject>("routes")->property("currentIndex").toInt();
        if (index != todayPage) {
            return index;
        }
        const auto* loader = m_window->findChild<QObject*>(QStringLiteral("todayPageLoader"));
        return loader->property("status").toInt() == 1 /* Loader.Ready */ ? index : -1;
    }
    // A sheet is made only while presented.
    bool sheetOpen(const char* name) {
        QObject* sheet = m_window->findChild<QObject*>(QString::fromLatin1(name));
        return sheet && sheet->property("opened").toBool();
    }

    QQuickItem* findShown(const QString& prefix) {
        return quenvarel::testing::findShown(m_window->contentItem(), prefix);
    }
    bool shows(const char* name) { return find(name)->isVisible(); }
    // The alert is made only while the store has one (one closed a moment ago may not be deleted yet).
    bool alertShows() {
        const auto alerts = m_window->findChildren<QObject*>(QStringLiteral("alert"));
        return std::any_of(alerts.begin(), alerts.end(),
                           [](QObject* alert) { return alert->property("visible").toBool(); });
    }

    void click(QQuickItem* item) { quenvarel::testing::click(m_window, item); }

    RootViewModel& root() { return *m_root; }
    // Ends the press guard of the browser wait's buttons: a double-click interval has passed.
    ManualWakeUpTimer& pressGuard() { return *m_pressGuard; }
    TodayViewModel& today() { return *m_today; }

    // The signed-in window on the day of the first team, with the demo server's running timer on it.
    AppStore& loadToday() {
        storeSignedInToken();
        AppStore& store = newStore();
        load(store); // showing the window starts the loop, which launches the store
        EXPECT_TRUE(spinUntil([&] { return page() == todayPage && today().hasRunningTimer(); }))
            << "page " << page() << " after " << requestedPaths().join(u", ").toStdString();
        return store;
    }
    QList<RecordedRequest> stopRequests() { return requestsTo("POST", timerPath("acme", "stop")); }
    QQuickWindow& window() { return *m_window; }

    QStringList m_messages;

private:
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    HeldWaiter* m_waiter = nullptr;
    ManualWakeUpTimer* m_pressGuard = nullptr;
    std::unique_ptr<RootViewModel> m_root;
    std::unique_ptr<TimerMenuModel> m_menu;
    std::unique_ptr<TodayViewModel> m_today;
    std::unique_ptr<SheetHost> m_sheets;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

} // namespace

TEST_F(MainWindowTest, TheWindowAndItsMenus) {
    QQuickWindow& main = load(newStore());
    EXPECT_EQ(main.objectName(), "main");
    EXPECT_EQ(main.title(), "Quenvarel");
    EXPECT_EQ(main.size(), QSize(920, 680));
    EXPECT_EQ(main.minimumSize(), QSize(700, 520));

    const struct {
        const char* action;
        QString text;
        QString shortcut;
    } actions[] = {
        {"settingsAction", QStringLiteral("Settings\u2026"), QStringLiteral("Ctrl+,")},
        {"quitAction", QStringLiteral("Quit Quenvarel"), QStringLiteral("Ctrl+Q")},
        {"startOrSwitchAction", QStringLiteral("Start Timer\u2026"), {}},
        {"stopAction", TimerMenuModel::stopTitle(), {}},
        {"openFullAction", TimerMenuModel::openFullTitle(), {}},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.action);
        QObject* action = find<QObject>(a.action);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->property("text").toString(), a.text);
        if (!a.shortcut.isEmpty()) {
            EXPECT_EQ(action->property("shortcut").value<QKeySequence>(), QKeySequence(a.shortcut));
        }
    }
    // Nothing to start or stop before a day is known.
    EXPECT_FALSE(find<QObject>("startOrSwitchAction")->property("enabled").toBool());
    EXPECT_FALSE(find<QObject>("stopAction")->property("enabled").toBool());

    // A menu makes its items when it opens, once; an empty text is the separator.
    const struct {
        const char* menu;
        QStringList texts;
    } menus[] = {
        {"appMenu", {QStringLiteral("Settings\u2026"), QStringLiteral("Quit Quenvarel")}},
        {"timerMenu",
         {QStringLiteral("Start Timer\u2026"), TimerMenuModel::stopTitle(), QString(),
          TimerMenuModel::openFullTitle()}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        QObject* menu = find<QObject>(m.menu);
        ASSERT_TRUE(menu);
        for (int opening = 0; opening < 2; ++opening) {
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(spinUntil([&] { return menu->property("opened").toBool(); }));
            QStringList texts;
            for (int index = 0; index < menu->property("count").toInt(); ++index) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
                ASSERT_TRUE(item);
                texts << item->property("text").toString();
            }
            EXPECT_EQ(texts, m.texts);
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(spinUntil([&] { return !menu->property("visible").toBool(); }));
        }
    }
}

TEST_F(MainWindowTest, SigningInFromTheWindowAndGivingUpWhileTheBrowserWaits) {
    AppStore& store = newStore();
    load(store);
    EXPECT_EQ(page(), progressPage); // launching
    EXPECT_FALSE(shows("cancelSignInButton"));
    runTask(store.launch());
    ASSERT_EQ(page(), signInPage);
    EXPECT_TRUE(shows("signInButton"));
    EXPECT_EQ(find("signInTitle")->property("text").toString(), RootViewModel::signInTitle());

    // The press of an assistive tool signs in as a click does.
    pressAsAssistiveTool(find("signInButton"));
    ASSERT_TRUE(spinUntil([&] { return store.webAuthentication().isWaiting(); }));
    EXPECT_EQ(page(), progressPage);
    ASSERT_TRUE(spinUntil([&] { return shows("cancelSignInButton"); }));
    EXPECT_EQ(openedURLs().size(), 1);

    pressGuard().ring();
    click(find("cancelSignInButton"));
    ASSERT_TRUE(spinUntil([&] { return page() == signInPage; }));
    EXPECT_FALSE(store.webAuthentication().isWaiting());
    ASSERT_TRUE(alertShows());
    EXPECT_EQ(find("alertMessage")->property("text").toString(), "Sign-in was cancelled.");

    // Its button, by an assistive tool's press.
    pressAsAssistiveTool(find("alertDismissButton"));
    EXPECT_FALSE(alertShows());
    EXPECT_FALSE(store.alertMessage());
}

// A double-click on "Sign in to Quenvarel": its first click starts the sign-in, and the browser wait's
// buttons appear where the sign-in button was, so the second click lands on one of them. It neither
// cancels the sign-in it just started nor opens its page a second time; the page it opened says why the
// window waits.
TEST_F(MainWindowTest, ADoubleClickOnSignInLeavesTheSignInWaiting) {
    AppStore& store = newStore();
    load(store);
    runTask(store.launch());
    ASSERT_EQ(page(), signInPage);
    QQuickItem* signIn = find("signInButton");
    const QPoint pointer = signIn->mapToScene(QPointF(signIn->width() / 2, signIn->height() / 2)).toPoint();

    QTest::mouseClick(&window(), Qt::LeftButton, {}, pointer);
    ASSERT_TRUE(spinUntil([&] { return shows("cancelSignInButton") && shows("openSignInPageAgainButton"); }));
    EXPECT_EQ(find("progressText")->property("text").toString(), RootViewModel::waitingForBrowserText());
    // The view hands the desktop's double-click interval over.
    EXPECT_EQ(pressGuard().armed,
              std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
    const auto underPointer = [&](const char* name) {
        QQuickItem* button = find(name);
        return button->contains(button->mapFromScene(pointer));
    };
    ASSERT_TRUE(underPointer("cancelSignInButton") || underPointer("openSignInPageAgainButton"));
    // The second click, within the double-click interval of the first (QTest spaces its clicks so that
    // they never make a double-click).
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    QTest::mouseClick(&window(), Qt::LeftButton, {}, pointer);
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.webAuthentication().isWaiting());
    EXPECT_EQ(page(), progressPage);
    EXPECT_FALSE(alertShows());
    EXPECT_EQ(openedURLs().size(), 1);

    // Once the interval is over they work: the same page again, then giving up.
    pressGuard().ring();
    click(find("openSignInPageAgainButton"));
    ASSERT_EQ(openedURLs().size(), 2);
    EXPECT_EQ(openedURLs()[1], openedURLs()[0]);
    EXPECT_TRUE(store.webAuthentication().isWaiting());
    click(find("cancelSignInButton"));
    ASSERT_TRUE(spinUntil([&] { return page() == signInPage; }));
    ASSERT_TRUE(alertShows());
    EXPECT_EQ(find("alertMessage")->property("text").toString(), "Sign-in was cancelled.");
}

// The browser had the screen when it handed the link back: the main window comes forward over it when it
// shows. A main window the user closed, or never opened (a sign-in from the panel), stays as it is.
TEST_F(MainWindowTest, TheLinkHandedBackBringsTheShownMainWindowForward) {
    QGuiApplication::setQuitOnLastWindowClosed(false); // as the application runs
    enum class Main { shown, closed, neverOpened };
    const struct {
        const char* what;
        Main main;
    } cases[] = {
        {"shown", Main::shown},
        {"closed", Main::closed},
        {"never opened", Main::neverOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeLocalState(); // signed out again
        QList<QUrl> pages;
        StoreEnvironment environment;
        environment.network = std::make_unique<FakeReachability>();
        environment.openURL = [&pages](const QUrl& url) {
            pages.append(url);
            return true;
        };
        QuenvarelApp app(server().baseUrl(), std::move(environment));
        if (c.main == Main::neverOpened) {
            runTask(app.store().launch());
        } else {
            app.showMainWindow(); // which launches the store
            ASSERT_TRUE(spinUntil([&] { return app.store().phase() == Phase::signedOut; }));
        }
        if (c.main == Main::closed) {
            app.mainWindow()->close();
        }
        QWindow browser;
        browser.resize(400, 300);
        browser.show();
        browser.requestActivate();
        ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == &browser; }));

        app.startSignIn();
        ASSERT_TRUE(spinUntil([&] { return app.store().webAuthentication().isWaiting(); }));
        app.openURL(approvedSignInCallback(pages.last()));
        ASSERT_TRUE(spinUntil([&] { return app.store().phase() == Phase::ready; }));
        if (c.main == Main::shown) {
            EXPECT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == app.mainWindow(); }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(QGuiApplication::focusWindow(), &browser);
            EXPECT_TRUE(!app.mainWindow() || !app.mainWindow()->isVisible());
            EXPECT_EQ(app.mainWindow() != nullptr, c.main == Main::closed);
        }
    }
}

TEST_F(MainWindowTest, EveryDismissalOfTheAlertClearsTheStoresMessage) {
    AppStore& store = newStore();
    load(store);
    runTask(store.launch());

    const std::function<void()> dismissals[] = {
        [&] { click(find("alertDismissButton")); },
        [&] { QTest::keyClick(&window(), Qt::Key_Escape); },
        [&] { find<QObject>("alert")->setProperty("visible", false); },
    };
    for (std::size_t index = 0; index < std::size(dismissals); ++index) {
        SCOPED_TRACE(index);
        store.setAlertMessage(QStringLiteral("Reconnect before switching teams."));
        ASSERT_TRUE(alertShows());
        EXPECT_EQ(find("alertMessage")->property("text").toString(), "Reconnect before switching teams.");
        dismissals[index]();
        EXPECT_FALSE(alertShows());
        EXPECT_FALSE(store.alertMessage());
    }
    // A message cleared elsewhere closes it too.
    store.setAlertMessage(QStringLiteral("Later"));
    ASSERT_TRUE(alertShows());
    store.setAlertMessage(std::nullopt);
    EXPECT_FALSE(alertShows());
}

TEST_F(MainWindowTest, TheSignedInPagesFollowTheSelectedTeam) {
    const struct {
        const char* state;
        bool everyTeamRefused;
        Page page;
        const char* shown;
    } cases[] = {
        {"with a team", false, todayPage, "todayPage"},
        {"with no team", true, noTeamPage, "openAccountButton"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.everyTeamRefused) {
            refuseEveryTeam(server());
        }
        storeSignedInToken();
        load(newStore()); // showing the window starts the loop, which launches the store
        EXPECT_TRUE(spinUntil([&] { return page() == c.page; })) << page();
        EXPECT_TRUE(shows(c.shown));
    }
    click(find("openAccountButton"));
    ASSERT_EQ(openedURLs().size(), 1);
    EXPECT_EQ(openedURLs()[0], *store().session()->links.find(u"account"));
}

TEST_F(MainWindowTest, TheApplicationMakesOneMainWindowWhichClosingOnlyHides) {
    QGuiApplication::setQuitOnLastWindowClosed(false); // as the application runs
    StoreEnvironment environment;
    environment.network = std::make_unique<FakeReachability>();
    QuenvarelApp app(server().baseUrl(), std::move(environment));
    EXPECT_FALSE(app.mainWindow()); // no engine, no window until one is needed

    app.showMainWindow();
    QQuickWindow* main = app.mainWindow();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    main->close();
    EXPECT_FALSE(main->isVisible());
    app.showMainWindow();
    EXPECT_EQ(app.mainWindow(), main);
    EXPECT_TRUE(main->isVisible());

    QSignalSpy settings(&app, &QuenvarelApp::settingsRequested);
    QObject* settingsAction = main->findChild<QObject*>(QStringLiteral("settingsAction"));
    ASSERT_TRUE(settingsAction);
    QMetaObject::invokeMethod(settingsAction, "trigger");
    EXPECT_EQ(settings.size(), 1);
    // Its shortcut works with the menu closed.
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.size(), 2);
}

TEST_F(MainWindowTest, TheTodayPageStopsTheTimerByAClickAndByAnAssistiveToolsPress) {
    const std::function<void(QQuickItem*)> presses[] = {
        [&](QQuickItem* button) { click(button); },
        [&](QQuickItem* button) { pressAsAssistiveTool(button); },
    };
    for (std::size_t index = 0; index < std::size(presses); ++index) {
        SCOPED_TRACE(index);
        loadToday();
        EXPECT_TRUE(shows("running-timer-card"));
        EXPECT_FALSE(shows("no-timer-card"));
        EXPECT_FALSE(shows("pending-stop-banner"));
        // The page shows, so its clock runs.
        EXPECT_TRUE(today().isVisible());
        EXPECT_EQ(find("elapsedText")->property("text").toString(), today().elapsedText());

        server().clearRequests();
        QQuickItem* stop = find("stopButton");
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->property("text").toString(), TodayViewModel::stopTitle());
        presses[index](stop);
        ASSERT_TRUE(spinUntil([&] { return stopRequests().size() == 1; }));
        ASSERT_TRUE(spinUntil([&] { return shows("no-timer-card"); }));
        EXPECT_FALSE(shows("running-timer-card"));
        EXPECT_TRUE(shows("chooseWorkButton"));

        // Hidden, the page's clock stops.
        window().hide();
        EXPECT_FALSE(today().isVisible());
        unload();
        removeLocalState();
        server().reset();
    }
}

// A screen reader's press as it travels: over the AT-SPI bus, from another process that finds the button
// by its accessible name. Runs in the ctest entry MainWindowOverAtSpi.OnXvfb, on an X display with the
// accessibility bus (tests/qml/on-xvfb-with-accessibility); elsewhere there is no bus to go through.
TEST_F(MainWindowTest, AScreenReaderStopsTheTimerOverTheAccessibilityBus) {
    const QString presser = qEnvironmentVariable("QUENVAREL_ATSPI_PRESS");
    if (presser.isEmpty()) {
        GTEST_SKIP() << "needs the accessibility bus: see tests/qml/on-xvfb-with-accessibility";
    }
    loadToday();
    server().clearRequests();

    QProcess press;
    press.setProcessChannelMode(QProcess::ForwardedChannels);
    press.start(presser, {QString::number(QCoreApplication::applicationPid()), TodayViewModel::stopTitle()});
    // The presser's questions are answered by this event loop, so it spins while the presser works.
    ASSERT_TRUE(spinUntil([&] { return press.state() == QProcess::NotRunning; }, 60'000));
    ASSERT_EQ(press.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(press.exitCode(), 0);

    ASSERT_TRUE(spinUntil([&] { return stopRequests().size() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return shows("no-timer-card"); }));
}

// A screen reader's landmark navigation finds the toolbar (with its buttons), the sidebar and the list of
// entries by their roles. Runs with the press above, over the AT-SPI bus.
TEST_F(MainWindowTest, AScreenReaderFindsTheToolbarSidebarAndEntriesByTheirRoles) {
    const QString finder = qEnvironmentVariable("QUENVAREL_ATSPI_LANDMARK");
    if (finder.isEmpty()) {
        GTEST_SKIP() << "needs the accessibility bus: see tests/qml/on-xvfb-with-accessibility";
    }
    loadToday();
    const struct {
        QString role;
        QString name;
        QStringList holds;
    } landmarks[] = {
        {QStringLiteral("tool bar"),
         TodayViewModel::toolbarAccessibleName(),
         {today().startOrSwitchTitle(), TodayViewModel::settingsTitle(), TodayViewModel::openFullTitle()}},
        {QStringLiteral("panel"), TodayViewModel::sidebarAccessibleName(), {}},
        {QStringLiteral("list"), TodayViewModel::entriesTitle(), {}},
    };
    for (const auto& landmark : landmarks) {
        QProcess find;
        find.setProcessChannelMode(QProcess::ForwardedChannels);
        find.start(finder, QStringList{QString::number(QCoreApplication::applicationPid()), landmark.role,
                                       landmark.name} +
                               landmark.holds);
        // The finder's questions are answered by this event loop, so it spins while the finder works.
        ASSERT_TRUE(spinUntil([&] { return find.state() == QProcess::NotRunning; }, 60'000));
        EXPECT_EQ(find.exitCode(), 0) << landmark.role.toStdString();
    }
}

TEST_F(MainWindowTest, AStopMadeOfflineShowsTheBannerAndRetryReplaysIt) {
    AppStore& store = loadToday();
    network().setOnline(false);
    server().clearRequests();
    click(find("stopButton"));
    ASSERT_TRUE(spinUntil([&] { return shows("pending-stop-banner") && !store.isMutating(); }));
    EXPECT_TRUE(stopRequests().isEmpty());
    EXPECT_EQ(find("bannerTitle")->property("text").toString(), today().bannerTitle());
    EXPECT_FALSE(shows("retryButton")); // only a refused stop is retried by hand
    EXPECT_TRUE(shows("discardButton"));
    EXPECT_TRUE(shows("running-timer-card")); // until the server confirms the stop
    store.setAlertMessage(std::nullopt);

    // Back online, the server refuses it once: then Retry sends it again.
    network().setOnline(true);
    server().injectFault(Fault::statusAnswer(
        timerPath("acme", "stop"), 500, R"({"error":{"message":"Try again later."}})", "application/json"));
    runTask(store.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true}));
    ASSERT_TRUE(spinUntil([&] { return shows("retryButton"); }));
    EXPECT_EQ(find("bannerMessage")->property("text").toString(), "Try again later.");
    server().clearRequests();
    pressAsAssistiveTool(find("retryButton"));
    ASSERT_TRUE(spinUntil([&] { return !shows("pending-stop-banner") && !store.isMutating(); }));
    EXPECT_EQ(stopRequests().size(), 1);
    ASSERT_TRUE(spinUntil([&] { return shows("no-timer-card"); }));
}

TEST_F(MainWindowTest, TheNoteSheetSavesByAClickAndByAnAssistiveToolsPressAndEscapeCancels) {
    AppStore& store = loadToday();
    server().clearRequests();
    const std::function<void(QQuickItem*)> presses[] = {
        [&](QQuickItem* button) { click(button); },
        [&](QQuickItem* button) { pressAsAssistiveTool(button); },
    };
    for (std::size_t index = 0; index < std::size(presses); ++index) {
        SCOPED_TRACE(index);
        today().editNote();
        ASSERT_TRUE(spinUntil([&] { return sheetOpen("noteSheet"); }));
        find("noteField")->setProperty("text", QStringLiteral("Note %1").arg(index));
        presses[index](find("noteSaveButton"));
        ASSERT_TRUE(spinUntil([&] { return !store.presentedSheet() && !sheetOpen("noteSheet"); }));
    }
    const auto notes = requestsTo("PATCH", timerPath("acme", "note"));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].jsonBody()["notes"].toString(), "Note 0");
    EXPECT_EQ(notes[1].jsonBody()["notes"].toString(), "Note 1");

    // Escape closes it and clears the store's sheet; nothing is sent.
    today().editNote();
    ASSERT_TRUE(spinUntil([&] { return sheetOpen("noteSheet"); }));
    QTest::keyClick(&window(), Qt::Key_Escape);
    EXPECT_FALSE(sheetOpen("noteSheet"));
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_EQ(requestsTo("PATCH", timerPath("acme", "note")).size(), 2);
}

TEST_F(MainWindowTest, TheCorrectionSheetStepsTheDurationAndSendsTheCorrection) {
    AppStore& store = loadToday();
    server().clearRequests();
    const TimeEntrySummary entry = entryWithId(store, 7001);
    const qint64 minutes = EntryEditorModel::initialMinutes(entry.durationSeconds);
    today().pressEntry(7001);
    ASSERT_TRUE(spinUntil([&] { return sheetOpen("entrySheet"); }));
    EXPECT_EQ(find("entryProjectName")->property("text").toString(), entry.projectName);
    const auto durationText = [&] { return find("durationText")->property("text").toString(); };
    EXPECT_EQ(durationText(), QStringLiteral("%1 min").arg(minutes));
    click(find("durationStepUpButton"));
    click(find("durationStepUpButton"));
    pressAsAssistiveTool(find("durationStepDownButton"));
    EXPECT_EQ(durationText(), QStringLiteral("%1 min").arg(minutes + 5));

    pressAsAssistiveTool(find("entrySaveButton"));
    ASSERT_TRUE(spinUntil([&] { return !store.presentedSheet() && !sheetOpen("entrySheet"); }));
    const auto corrections = requestsTo("PATCH", QStringLiteral("api/macos/v1/teams/acme/time-entries/7001"));
    ASSERT_EQ(corrections.size(), 1);
    EXPECT_EQ(corrections[0].jsonBody()["duration_seconds"].toInteger(), (minutes + 5) * 60);
    EXPECT_EQ(corrections[0].jsonBody()["expected_state_version"].toInteger(), entry.stateVersion);

    // Opened again, it starts from the entry, not from the steps taken before.
    today().pressEntry(7001);
    ASSERT_TRUE(spinUntil([&] { return sheetOpen("entrySheet"); }));
    EXPECT_EQ(durationText(), QStringLiteral("%1 min").arg(minutes + 5));
    click(find("entryCancelButton"));
    EXPECT_FALSE(sheetOpen("entrySheet"));
    EXPECT_FALSE(store.presentedSheet());
}

TEST_F(MainWindowTest, ThePickerSearchesAsTheUserTypesAndStartsTheWorkPressed) {
    AppStore& store = loadToday();
    today().switchWork();
    ASSERT_TRUE(spinUntil([&] { return sheetOpen("workPickerSheet"); }));
    ASSERT_TRUE(spinUntil([&] { return findShown(QStringLiteral("pickerHeader:pinned")) != nullptr; }));
    EXPECT_FALSE(findShown(QStringLiteral("pickerRow:search:")));

    // Typed into the field, the text settles and the server's matches replace the projects.
    QQuickItem* field = find("workPickerSearchField");
    field->forceActiveFocus();
    for (const char key : std::string_view(" web ")) {
        QTest::keyClick(&window(), key);
    }
    EXPECT_EQ(field->property("text").toString(), " web ");
    ASSERT_TRUE(spinUntil([&] { return findShown(QStringLiteral("pickerRow:search:")) != nullptr; }));
    EXPECT_FALSE(findShown(QStringLiteral("pickerHeader:allWork")));
    EXPECT_EQ(store.searchQuery(), " web ");

    server().clearRequests();
    click(findShown(QStringLiteral("pickerRow:search:")));
    ASSERT_TRUE(spinUntil([&] { return !store.presentedSheet() && !sheetOpen("workPickerSheet"); }));
    EXPECT_EQ(requestsTo("POST", timerPath("acme")).size(), 1);
    EXPECT_TRUE(store.searchQuery().isEmpty());

    // Close takes it down and drops the search.
    today().switchWork();
    ASSERT_TRUE(spinUntil([&] { return sheetOpen("workPickerSheet"); }));
    EXPECT_EQ(find("workPickerSearchField")->property("text").toString(), "");
    pressAsAssistiveTool(find("workPickerCloseButton"));
    EXPECT_FALSE(store.presentedSheet());
    EXPECT_TRUE(spinUntil([&] { return !sheetOpen("workPickerSheet"); }));
}

namespace {
// The objects made while counting that still live; of any thread: the file store's worker makes some too.
std::mutex g_madeMutex;
std::unordered_set<QObject*> g_made;
void countMade(QObject* object) {
    const std::lock_guard lock(g_madeMutex);
    g_made.insert(object);
}
void countDestroyed(QObject* object) {
    const std::lock_guard lock(g_madeMutex);
    g_made.erase(object);
}
} // namespace

// The user opens and closes the picker all day: its rows, however far they got, go with it.
TEST_F(MainWindowTest, ThePickerLeavesNoObjectsBehind) {
    AppStore& store = loadToday();
    const auto settle = [&] {
        spinUntil([&] { return !store.isMutating(); });
        spinUntil([] { return false; }, 300);
        qmlEngine(&window())->collectGarbage();
        spinUntil([] { return false; }, 100);
    };
    const auto openAndClose = [&](bool waitForRows) {
        today().switchWork();
        ASSERT_TRUE(spinUntil([&] { return sheetOpen("workPickerSheet"); }));
        if (waitForRows) {
            ASSERT_TRUE(
                spinUntil([&] { return findShown(QStringLiteral("pickerHeader:pinned")) != nullptr; }));
        }
        store.setPresentedSheet(std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !sheetOpen("workPickerSheet"); }));
    };
    openAndClose(true); // what the first picker makes once: types, fonts, icons
    settle();

    qtHookData[3] = reinterpret_cast<quintptr>(&countMade);
    qtHookData[4] = reinterpret_cast<quintptr>(&countDestroyed);
    for (int round = 0; round < 6; ++round) {
        openAndClose(round % 2 == 0); // closed at once, or after its rows showed
    }
    settle();
    qtHookData[3] = qtHookData[4] = 0;
    QStringList left;
    for (QObject* object : g_made) {
        // A thread pool's workers (and their event dispatchers) come and go on their own clock.
        const QString className = QString::fromLatin1(object->metaObject()->className());
        if (className != u"QThreadPoolThread" && className != u"QEventDispatcherGlib") {
            left << className;
        }
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u", ").toStdString();
}

// Pictures of the pages, light and dark, for a person to look at; only when asked for.
TEST_F(MainWindowTest, Screenshots) {
    const QString directory = qEnvironmentVariable("QUENVAREL_SCREENSHOT_DIR");
    if (directory.isEmpty()) {
        GTEST_SKIP() << "set QUENVAREL_SCREENSHOT_DIR to write the pictures";
    }
    QDir().mkpath(directory);
    const QPalette desktop = QGuiApplication::palette();
    const QPalette dark = darkDesktopPalette();

    for (const bool isDark : {false, true}) {
        QGuiApplication::setPalette(isDark ? dark : desktop);
        const QString shade = isDark ? QStringLiteral("dark") : QStringLiteral("light");
        const auto save = [&](const char* name) {
            QTest::qWait(50);
            const QString path =
                QStringLiteral("%1/main-%2-%3.png").arg(directory, QLatin1String(name), shade);
            EXPECT_TRUE(window().grabWindow().save(path)) << path.toStdString();
        };

        AppStore& store = newStore();
        load(store);
        runTask(store.launch());
        save("sign-in");
        root().signIn();
        ASSERT_TRUE(spinUntil([&] { return shows("cancelSignInButton"); }));
        save("progress");
        pressGuard().ring();
        root().cancelSignIn();
        ASSERT_TRUE(spinUntil([&] { return alertShows(); }));
        save("alert");
        root().dismissAlert();

        refuseEveryTeam(server());
        storeSignedInToken();
        load(newStore());
        ASSERT_TRUE(spinUntil([&] { return page() == noTeamPage; }));
        save("no-team");
        unload();
        removeLocalState();
        server().reset();

        // The day with long names, at the default and the minimum size, then with a stop waiting.
        server().renameTeam(QStringLiteral("acme"),
                            QStringLiteral("Acme Studio for Very Long Client Engagements and Retainers"));
        server().renameProject(QStringLiteral("acme"), 1003,
                               QStringLiteral("Mobile App Redesign for the Very Long Retainer Engagement"));
        server().setTimer(TimerSetup("acme", 1003, 10010)
                              .withNotes(QStringLiteral("Reviewing the homepage wireframes with the client "
                                                        "and collecting every comment on the navigation, "
                                                        "the footer and the long project names that must "
                                                        "elide rather than overflow the card."))
                              .withStartedSecondsAgo(4000));
        AppStore& store2 = loadToday();
        // Each sheet over the day: the picker with a group open, then with a search that found nothing.
        const auto saveSheets = [&](const QByteArray& size) {
            today().editNote();
            ASSERT_TRUE(spinUntil([&] { return sheetOpen("noteSheet"); }));
            save(QByteArray("note-sheet" + size).constData());
            store2.setPresentedSheet(std::nullopt);
            today().pressEntry(7001);
            ASSERT_TRUE(spinUntil([&] { return sheetOpen("entrySheet"); }));
            save(QByteArray("entry-sheet" + size).constData());
            store2.setPresentedSheet(std::nullopt);
            today().switchWork();
            ASSERT_TRUE(spinUntil([&] { return findShown(QStringLiteral("pickerGroup:")) != nullptr; }));
            click(findShown(QStringLiteral("pickerGroup:")));
            save(QByteArray("work-picker" + size).constData());
            find<QObject>("workPickerSearchField")->setProperty("text", QStringLiteral("no such work"));
            QObject* picker = find<QObject>("workPickerSheet")->property("picker").value<QObject*>();
            picker->setProperty("query", QStringLiteral("no such work"));
            ASSERT_TRUE(spinUntil([&] { return shows("workPickerEmptyResult"); }));
            save(QByteArray("work-picker-empty" + size).constData());
            store2.setPresentedSheet(std::nullopt);
            ASSERT_TRUE(spinUntil([&] { return !store2.isMutating(); }));
        };
        save("today");
        // With no panel to show the status item: the hint over the day, at the minimum size too.
        Preferences::shared().setStatusItemHintShown(false);
        root().explainMissingStatusItem();
        save("status-item-hint");
        const QSize size = window().size();
        window().resize(window().minimumSize());
        save("status-item-hint-minimum");
        window().resize(size);
        root().dismissStatusItemHint();
        Preferences::shared().setStatusItemHintShown(false);
        // The Timer menu, open: its items are made as it opens.
        QObject* timerMenu = find<QObject>("timerMenu");
        QMetaObject::invokeMethod(timerMenu, "open");
        ASSERT_TRUE(spinUntil([&] { return timerMenu->property("opened").toBool(); }));
        save("timer-menu");
        QMetaObject::invokeMethod(timerMenu, "close");
        ASSERT_TRUE(spinUntil([&] { return !timerMenu->property("visible").toBool(); }));
        saveSheets("");
        window().resize(700, 520);
        save("today-minimum");
        saveSheets("-minimum");
        network().setOnline(false);
        today().stopTimer();
        ASSERT_TRUE(spinUntil([&] { return shows("pending-stop-banner") && alertShows(); }));
        root().dismissAlert();
        ASSERT_TRUE(spinUntil([&] { return !alertShows() && !store2.isMutating(); }));
        save("today-banner-minimum");
        window().resize(920, 680);
        save("today-banner");
        // And the day once the timer is gone.
        network().setOnline(true);
        today().discardPendingStop();
        server().clearTimer();
        runTask(store2.refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = false}));
        ASSERT_TRUE(spinUntil([&] { return shows("no-timer-card") && !shows("pending-stop-banner"); }));
        save("today-no-timer");
        unload();
        removeLocalState();
        server().reset();
    }
    QGuiApplication::setPalette(desktop);
}

#include "main_window_test.moc"
