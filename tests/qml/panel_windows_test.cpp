// The windows around the main one, as the application opens them, against the demo server: the panel
// from the status item (placed at the click, toggled by a second click, starting work on a pinned row,
// changing at once when privacy mode is switched on in the settings, showing the note sheet it asks for
// over itself), the Timer Command window (its search focused each time the action fires) and the
// settings window (writing through at once); on a scaled X11 screen, the panel beside a click that the
// host reports in device pixels.

#include "app/quenvarel_app.h"
#include "demo_server_test.h"
#include "fake_reachability.h"
#include "no_shortcuts.h"
#include "qml_test_support.h"
#include "run_task.h"
#include "runtime/login_item_controller.h"
#include "runtime/preferences.h"
#include "store_test_support.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

class PanelWindowsTest : public DemoServerTest {
protected:
    void TearDown() override {
        m_app.reset();
        Preferences::shared().setScreenSharingPrivacy(false);
        removeLocalState();
    }

    // An app over the demo server; signed in, with its day (unless `settle` is false: then it returns at
    // once, while it launches). Its shortcuts go to `shortcuts` (none are taken by default; null: the
    // session's own).
    QuenvarelApp& app(bool signedIn = true,
                      std::unique_ptr<ShortcutBackend> shortcuts = std::make_unique<NoShortcuts>(),
                      bool settle = true) {
        if (signedIn) {
            EXPECT_FALSE(storeKeychainData(server().issueToken().toUtf8(), QStringLiteral("access-token")));
        }
        StoreEnvironment environment;
        auto network = std::make_unique<FakeReachability>();
        m_network = network.get();
        environment.network = std::move(network);
        m_app =
            std::make_unique<QuenvarelApp>(server().baseUrl(), std::move(environment), std::move(shortcuts));
        // As the application wires them.
        QObject::connect(m_app.get(), &QuenvarelApp::settingsRequested, m_app.get(),
                         &QuenvarelApp::showSettings);
        QObject::connect(m_app.get(), &QuenvarelApp::startOrSwitchRequested, m_app.get(),
                         &QuenvarelApp::showTimerCommand);
        QObject::connect(m_app.get(), &QuenvarelApp::statusItemActivated, m_app.get(),
                         &QuenvarelApp::togglePanel);
        m_app->start();
        if (!settle) {
            return *m_app;
        }
        EXPECT_TRUE(spinUntil([this, signedIn] {
            return signedIn ? m_app->store().phase() == Phase::ready && m_app->store().today().has_value()
                            : m_app->store().phase() == Phase::signedOut;
        }));
        server().clearRequests();
        return *m_app;
    }

    static QQuickItem* find(QQuickWindow* window, const char* name) {
        auto* found = window->findChild<QQuickItem*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static int requestsTo(const char* method, const QString& path) {
        int count = 0;
        for (const RecordedRequest& request : server().requests()) {
            count += request.method == QLatin1String(method) && request.path == u'/' + path;
        }
        return count;
    }
    int startRequests() { return requestsTo("POST", timerPath("acme")); }

    FakeReachability& network() { return *m_network; }

private:
    std::unique_ptr<QuenvarelApp> m_app;
    FakeReachability* m_network = nullptr;
};

} // namespace

TEST_F(PanelWindowsTest, ThePanelDropsDownAtTheItemStartsPinnedWorkAndASecondClickClosesIt) {
    QuenvarelApp& application = app();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint item(available.right() - 10, available.top() + 2);
    application.togglePanel(item);
    QQuickWindow* panel = application.panelWindow();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->width(), 380);
    // Below the item, inside the screen although the item is at its right edge.
    EXPECT_TRUE(available.contains(panel->geometry())) << panel->x() << ',' << panel->y();
    EXPECT_GT(panel->y(), item.y());
    // No taskbar entry, no frame.
    EXPECT_EQ(panel->flags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel->flags().testFlag(Qt::FramelessWindowHint));

    EXPECT_EQ(find(panel, "panelStatusWord")->property("text").toString(), QStringLiteral("Running"));
    QQuickItem* row = findShown(panel->contentItem(), QStringLiteral("panelRow:pinned:"));
    ASSERT_TRUE(row);
    click(panel, row);
    ASSERT_TRUE(spinUntil([&] { return startRequests() == 1; }));

    // The header's clock ticks only while the panel shows.
    QObject* model = panel->property("panelModel").value<QObject*>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->property("visible").toBool());
    application.togglePanel(item);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(model->property("visible").toBool());
    application.togglePanel(item);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(model->property("visible").toBool());
}

TEST_F(PanelWindowsTest, PrivacyModeSwitchedOnInTheSettingsChangesTheOpenPanelAtOnce) {
    QuenvarelApp& application = app();
    application.togglePanel({100, 2});
    QQuickWindow* panel = application.panelWindow();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    QQuickItem* row = findShown(panel->contentItem(), QStringLiteral("panelRow:pinned:"));
    ASSERT_TRUE(row);
    const QString projectTitle = row->property("title").toString();
    EXPECT_NE(projectTitle, QStringLiteral("Pinned work 1"));
    const QString timerTitle = find(panel, "panelTimerTitle")->property("text").toString();
    const QString statusWord = find(panel, "panelStatusWord")->property("text").toString();

    // The panel's footer opens the settings.
    pressAsAssistiveTool(find(panel, "panelSettingsButton"));
    QQuickWindow* settings = application.settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->size(), QSize(580, 440));
    pressAsAssistiveTool(find(settings, "privacyModeSwitch"), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Preferences::shared().screenSharingPrivacy());

    EXPECT_EQ(row->property("title").toString(), QStringLiteral("Pinned work 1"));
    EXPECT_EQ(row->property("detail").toString(), QStringLiteral("Details hidden"));
    EXPECT_EQ(find(panel, "panelTimerTitle")->property("text").toString(), QStringLiteral("Timer running"));
    EXPECT_NE(timerTitle, QStringLiteral("Timer running"));
    EXPECT_EQ(find(panel, "panelStatusWord")->property("text").toString(), statusWord);
    EXPECT_FALSE(find(panel, "panelEditNoteButton")->isEnabled());
    EXPECT_EQ(find(panel, "panelSearchField")->property("echoMode").toInt(), 2 /* TextInput.Password */);

    // And off again from the settings, the details come back.
    click(settings, find(settings, "privacyModeSwitch"));
    EXPECT_FALSE(Preferences::shared().screenSharingPrivacy());
    EXPECT_EQ(row->property("title").toString(), projectTitle);

    // Switched elsewhere afterwards, the settings' switch follows.
    Preferences::shared().setScreenSharingPrivacy(true);
    EXPECT_TRUE(find(settings, "privacyModeSwitch")->property("checked").toBool());
}

// The panel's note sheet is the panel's own: a correction half typed in the main window survives the
// panel's note opening and saving, and the main window's "Edit note" works after the panel was hidden with
// its note open.
TEST_F(PanelWindowsTest, ThePanelsNoteIsItsOwnAndTheMainWindowsSheetStays) {
    QuenvarelApp& application = app();
    AppStore& store = application.store();
    application.showMainWindow();
    QQuickWindow* main = application.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main));
    const SheetDestination correction = SheetDestination::edit(store.today()->entries.front());
    store.setPresentedSheet(correction);
    QObject* entrySheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        entrySheet = main->findChild<QObject*>(QStringLiteral("entrySheet"));
        return entrySheet && entrySheet->property("opened").toBool();
    }));
    QQuickItem* entryNote = find(main, "entryNoteField");
    entryNote->setProperty("text", QStringLiteral("Half typed correction"));

    application.togglePanel({100, 2});
    QQuickWindow* panel = application.panelWindow();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    // The panel's sheet is made while it asks for one.
    const auto panelSheetOpen = [panel] {
        QObject* sheet = panel->findChild<QObject*>(QStringLiteral("noteSheet"));
        return sheet && sheet->property("opened").toBool();
    };
    click(panel, find(panel, "panelEditNoteButton"));
    ASSERT_TRUE(spinUntil(panelSheetOpen));
    // The main window shows no note of its own, and keeps its correction.
    EXPECT_FALSE(main->findChild<QObject*>(QStringLiteral("noteSheet")));
    EXPECT_EQ(store.presentedSheet(), correction);
    // The panel stays open while its sheet is up, even without the focus.
    main->requestActivate();
    QTest::qWait(50);
    EXPECT_TRUE(panel->isVisible());

    find(panel, "noteField")->setProperty("text", QStringLiteral("From the panel"));
    click(panel, find(panel, "noteSaveButton"));
    ASSERT_TRUE(spinUntil([&] { return !panelSheetOpen(); }));
    ASSERT_TRUE(spinUntil([&] { return requestsTo("PATCH", timerPath("acme", "note")) == 1; }));
    EXPECT_EQ(store.presentedSheet(), correction);
    EXPECT_TRUE(entrySheet->property("opened").toBool());
    EXPECT_EQ(entryNote->property("text").toString(), QStringLiteral("Half typed correction"));

    // The panel's note opened again, and the panel hidden with it open.
    store.setPresentedSheet(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !main->findChild<QObject*>(QStringLiteral("entrySheet")); }));
    click(panel, find(panel, "panelEditNoteButton"));
    ASSERT_TRUE(spinUntil(panelSheetOpen));
    panel->hide();
    // The Today card's "Edit note" presents the main window's own note sheet.
    main->requestActivate();
    QQuickItem* editNote = find(main, "editNoteButton");
    ASSERT_TRUE(editNote->isVisible() && editNote->isEnabled());
    click(main, editNote);
    ASSERT_EQ(store.presentedSheet(), SheetDestination::note());
    ASSERT_TRUE(spinUntil([&] {
        QObject* mainSheet = main->findChild<QObject*>(QStringLiteral("noteSheet"));
        return mainSheet && mainSheet->property("opened").toBool();
    }));
    EXPECT_EQ(store.presentedSheet(), SheetDestination::note());
    QTest::keyClick(main, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !store.presentedSheet().has_value(); }));
}

// A long wait (the session's answer held back) shows a spinning indicator, but only while its window is
// on screen: a hidden or minimised window must not wake the process 60 times a second.
TEST_F(PanelWindowsTest, NothingSpinsInAWindowOffScreenWhileTheAppWaits) {
    server().injectFault(Fault::delayed(QStringLiteral("api/macos/v1/session"), 30'000));
    QuenvarelApp& application = app(true, std::make_unique<NoShortcuts>(), false);
    ASSERT_TRUE(spinUntil([&] { return application.store().phase() == Phase::loading; }));
    application.showMainWindow();
    QQuickWindow* main = application.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main));
    application.togglePanel({100, 2});
    QQuickWindow* panel = application.panelWindow();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));

    struct Indicator {
        QQuickWindow* window;
        const char* name;
    };
    for (const Indicator& indicator :
         {Indicator{main, "progressIndicator"}, Indicator{panel, "panelProgressIndicator"}}) {
        QQuickItem* spinner = find(indicator.window, indicator.name);
        EXPECT_TRUE(spinner->property("running").toBool()) << indicator.name;
        indicator.window->hide();
        EXPECT_FALSE(spinner->property("running").toBool()) << indicator.name << " hidden";
        indicator.window->showMinimized();
        EXPECT_FALSE(spinner->property("running").toBool()) << indicator.name << " minimised";
        indicator.window->showNormal();
        EXPECT_TRUE(spinner->property("running").toBool()) << indicator.name << " shown again";
        indicator.window->hide();
    }
    server().clearFaults();
}

TEST_F(PanelWindowsTest, TheTimerCommandWindowFocusesItsSearchEachTimeTheActionFires) {
    QuenvarelApp& application = app();
    const ShortcutPress press{.action = ShortcutAction::startOrSwitch, .timestamp = 0, .activationToken = {}};
    application.perform(press);
    QQuickWindow* window = application.timerCommandWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), QStringLiteral("Timer Command"));
    EXPECT_EQ(window->size(), QSize(380, 620));
    QQuickItem* search = find(window, "panelSearchField");
    ASSERT_TRUE(spinUntil([&] { return search->hasActiveFocus(); }));

    find(window, "panelStopButton")->forceActiveFocus();
    EXPECT_FALSE(search->hasActiveFocus());
    application.perform(press);
    EXPECT_TRUE(spinUntil([&] { return search->hasActiveFocus(); }));
}

TEST_F(PanelWindowsTest, TheSettingsWindowWritesThroughAtOnce) {
    QuenvarelApp& application = app();
    application.showSettings();
    QQuickWindow* settings = application.settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->title(), QStringLiteral("Quenvarel Settings"));

    click(settings, find(settings, "launchAtLoginSwitch"));
    EXPECT_TRUE(QFile::exists(LoginItemController::userEntryPath()));
    pressAsAssistiveTool(find(settings, "launchAtLoginSwitch"), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(QFile::exists(LoginItemController::userEntryPath()));

    QQuickItem* stop = find(settings, "stopShortcutPicker");
    QMetaObject::invokeMethod(stop, "activated", Q_ARG(int, 2));
    EXPECT_EQ(Preferences::shared().globalShortcutStop(), ShortcutChoice::controlOptionCommandS);
    EXPECT_EQ(stop->property("currentIndex").toInt(), 2);
    QMetaObject::invokeMethod(stop, "activated", Q_ARG(int, 0));
    EXPECT_EQ(Preferences::shared().globalShortcutStop(), ShortcutChoice::disabled);
}

// Every control a user can operate, in every window, names itself to a screen reader (which, and our
// own tests, find controls by that name).
// Names, notes and the server's reasons are text, whatever they look like: a project named with an
// <img> fetches nothing and shows its characters as typed, in every window, the picker, the team menu
// and an alert whose reason carries markup.
TEST_F(PanelWindowsTest, ServerTextIsDrawnAsTypedAndFetchesNothing) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int fetches = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket* connection = listener.nextPendingConnection()) {
            ++fetches;
            connection->close();
        }
    });
    const QString image =
        QStringLiteral("<img src=\"http://127.0.0.1:%1/leak.png\">").arg(listener.serverPort());
    const QString project = image + QStringLiteral("<b>Website Relaunch</b>");
    const QString team = QStringLiteral("<font size=7>Acme</font> Studio");
    const QString note = QStringLiteral("<b>Checkout</b> flow");
    const QString reason = image + QStringLiteral("<i>The timer changed after you last saw it.</i>");
    server().renameProject(QStringLiteral("acme"), 1001, project);
    server().renameTeam(QStringLiteral("acme"), team);
    server().setTimer(TimerSetup(QStringLiteral("acme"), 1001, 10002).withNotes(note));

    QuenvarelApp& application = app();
    AppStore& store = application.store();
    application.showMainWindow();
    application.perform({.action = ShortcutAction::startOrSwitch, .timestamp = 0, .activationToken = {}});
    application.togglePanel({100, 2});
    QQuickWindow* main = application.mainWindow();
    QQuickWindow* panel = application.panelWindow();
    QQuickWindow* timerCommand = application.timerCommandWindow();
    ASSERT_TRUE(main && panel && timerCommand);
    for (QQuickWindow* window : {main, timerCommand, panel}) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    EXPECT_EQ(find(panel, "panelTimerTitle")->property("text").toString(), project);
    // The day's page is made a frame or two after its window shows.
    ASSERT_TRUE(spinUntil([&] { return main->findChild<QQuickItem*>(QStringLiteral("timerProjectName")); }));
    EXPECT_EQ(find(main, "timerProjectName")->property("text").toString(), project);

    // The team menu's rows, the picker's, and an alert with the server's reason.
    QObject* teamMenu = find(main, "teamPicker")->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(teamMenu, "open");
    store.setPresentedSheet(SheetDestination::workPicker());
    QTest::qWait(200);
    // Every text item drawn that holds something like markup draws it as plain text.
    int markupLike = 0;
    // With QUENVAREL_SCREENSHOT_DIR set, the pictures of what was checked: the characters as typed.
    const QString pictures = qEnvironmentVariable("QUENVAREL_SCREENSHOT_DIR");
    int picture = 0;
    const auto checkTexts = [&](QQuickWindow* window) {
        const QImage drawn = window->grabWindow(); // laid out and drawn, as a user sees it
        if (!pictures.isEmpty()) {
            drawn.save(QStringLiteral("%1/markup-names-%2-%3.png")
                           .arg(pictures)
                           .arg(++picture)
                           .arg(window->objectName()));
        }
        QList<QQuickItem*> items{window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            items.append(item->childItems());
            const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
            if (!isText || !item->property("text").toString().contains(u'<')) {
                continue;
            }
            ++markupLike;
            EXPECT_EQ(item->property("textFormat").toInt(), 0 /* Text.PlainText */)
                << window->objectName().toStdString() << ": " << item->objectName().toStdString() << ": "
                << item->property("text").toString().toStdString();
        }
    };
    for (QQuickWindow* window : {main, panel, timerCommand}) {
        checkTexts(window);
    }
    QMetaObject::invokeMethod(teamMenu, "close");
    store.setPresentedSheet(std::nullopt);
    server().injectFault(Fault::statusAnswer(
        timerPath("acme", "stop"), 409,
        QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", reason}}}}).toJson()));
    pressAsAssistiveTool(find(main, "stopButton"));
    ASSERT_TRUE(spinUntil([&] { return store.alertMessage().has_value(); }));
    QTest::qWait(200);
    for (QQuickWindow* window : {main, panel}) {
        checkTexts(window);
    }
    // The project, the team, the note and the reason, each where it shows.
    EXPECT_GE(markupLike, 8);
    QTest::qWait(200);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(store.alertMessage()->contains(QStringLiteral("<i>")));
}

// A window closed for a while gives back what it made (its objects, and the QML engine once no window is
// left); the panel stays, being opened all day; a window reopened is made anew and works.
TEST_F(PanelWindowsTest, WindowsClosedForAWhileGiveBackWhatTheyMadeAndOpenAgain) {
    QuenvarelApp& application = app();
    application.setWindowReleaseDelay(std::chrono::milliseconds(50));
    const auto objects = [] {
        int count = 0;
        for (QWindow* window : QGuiApplication::allWindows()) {
            count += 1 + int(window->findChildren<QObject*>().size());
        }
        return count;
    };
    const int before = objects();

    application.showMainWindow();
    application.perform({.action = ShortcutAction::startOrSwitch});
    application.showSettings();
    for (QQuickWindow* window :
         {application.mainWindow(), application.timerCommandWindow(), application.settingsWindow()}) {
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        window->close();
    }
    ASSERT_TRUE(spinUntil([&] {
        return !application.mainWindow() && !application.timerCommandWindow() &&
               !application.settingsWindow();
    }));
    EXPECT_EQ(objects(), before);

    // The panel is kept however long it has been closed; the main window made again shows the day.
    application.togglePanel({100, 2});
    QQuickWindow* panel = application.panelWindow();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    application.showMainWindow();
    QQuickWindow* main = application.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main));
    panel->hide();
    main->close();
    ASSERT_TRUE(spinUntil([&] { return !application.mainWindow(); }));
    QTest::qWait(100);
    EXPECT_EQ(application.panelWindow(), panel);
    application.showMainWindow();
    ASSERT_TRUE(application.mainWindow() && QTest::qWaitForWindowExposed(application.mainWindow()));
    ASSERT_TRUE(spinUntil([&] {
        return application.mainWindow()->findChild<QQuickItem*>(QStringLiteral("timerProjectName"));
    }));
    EXPECT_EQ(find(application.mainWindow(), "timerProjectName")->property("text").toString(),
              application.store().today()->runningTimer->projectName);
}

TEST_F(PanelWindowsTest, EveryControlInEveryWindowHasAnAccessibleName) {
    QuenvarelApp& application = app();
    application.showMainWindow();
    application.togglePanel({100, 2});
    application.perform({.action = ShortcutAction::startOrSwitch, .timestamp = 0, .activationToken = {}});
    application.showSettings();
    const QList<QQuickWindow*> windows{application.mainWindow(), application.panelWindow(),
                                       application.timerCommandWindow(), application.settingsWindow()};
    int controls = 0;
    for (QQuickWindow* window : windows) {
        // Shown or not (the panel closes as the others take the focus), each holds all its controls: the
        // whole visual tree, the overlay of its sheets and dialogs included.
        ASSERT_TRUE(window);
        QList<QQuickItem*> items{window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            const bool operable = item->inherits("QQuickAbstractButton") ||
                                  item->inherits("QQuickComboBox") || item->inherits("QQuickTextField") ||
                                  item->inherits("QQuickTextArea");
            // A control's own parts (a combo box's text) are the control's; the rest is searched on.
            if (!operable) {
                items.append(item->childItems());
                continue;
            }
            // Qt 6.4 gives a menu bar's entries no accessible interface at all; each shows its menu's title.
            if (item->inherits("QQuickMenuBarItem")) {
                continue;
            }
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            ASSERT_TRUE(accessible) << window->objectName().toStdString() << ": "
                                    << item->metaObject()->className() << " "
                                    << item->objectName().toStdString();
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << window->objectName().toStdString() << ": " << item->metaObject()->className() << " "
                << item->objectName().toStdString();
        }
    }
    EXPECT_GT(controls, 30);
}

// Pictures of the panel (signed out; the day with long names; privacy mode; offline; a search that found
// nothing; the note sheet), the Timer Command window and the four settings tabs, in light and dark.
TEST_F(PanelWindowsTest, Screenshots) {
    const QString directory = qEnvironmentVariable("QUENVAREL_SCREENSHOT_DIR");
    if (directory.isEmpty()) {
        GTEST_SKIP() << "set QUENVAREL_SCREENSHOT_DIR to write the pictures";
    }
    QDir().mkpath(directory);
    const QPalette desktop = QGuiApplication::palette();
    for (const bool isDark : {false, true}) {
        QGuiApplication::setPalette(isDark ? darkDesktopPalette() : desktop);
        const QString shade = isDark ? QStringLiteral("dark") : QStringLiteral("light");
        const auto save = [&](QQuickWindow* window, const QString& name) {
            QTest::qWait(80);
            const QString path = QStringLiteral("%1/%2-%3.png").arg(directory, name, shade);
            EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
        };

        QuenvarelApp& signedOut = app(false);
        signedOut.togglePanel({200, 2});
        ASSERT_TRUE(signedOut.panelWindow() && QTest::qWaitForWindowExposed(signedOut.panelWindow()));
        save(signedOut.panelWindow(), QStringLiteral("panel-signed-out"));
        TearDown();

        server().renameProject(QStringLiteral("acme"), 1003,
                               QStringLiteral("Mobile App Redesign for the Very Long Retainer Engagement"));
        server().setTimer(TimerSetup("acme", 1003, 10010)
                              .withNotes(QStringLiteral("Reviewing the homepage wireframes with the client "
                                                        "and collecting every comment on the navigation, "
                                                        "the footer and the long names that must elide."))
                              .withStartedSecondsAgo(4000));
        QuenvarelApp& application = app();
        application.togglePanel({200, 2});
        QQuickWindow* panel = application.panelWindow();
        ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
        save(panel, QStringLiteral("panel"));
        Preferences::shared().setScreenSharingPrivacy(true);
        save(panel, QStringLiteral("panel-privacy"));
        Preferences::shared().setScreenSharingPrivacy(false);
        network().setOnline(false);
        save(panel, QStringLiteral("panel-offline"));
        network().setOnline(true);
        find(panel, "panelSearchField")->setProperty("text", QStringLiteral("no such work"));
        QMetaObject::invokeMethod(find(panel, "panelSearchField"), "textEdited");
        QTest::qWait(400);
        save(panel, QStringLiteral("panel-search"));
        click(panel, find(panel, "panelEditNoteButton"));
        QTest::qWait(100);
        save(panel, QStringLiteral("panel-note-sheet"));
        application.store().setPresentedSheet(std::nullopt);

        application.perform({.action = ShortcutAction::startOrSwitch, .timestamp = 0, .activationToken = {}});
        QQuickWindow* command = application.timerCommandWindow();
        ASSERT_TRUE(command && QTest::qWaitForWindowExposed(command));
        save(command, QStringLiteral("timer-command"));

        application.showSettings();
        QQuickWindow* settings = application.settingsWindow();
        ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
        QObject* tabs = settings->findChild<QObject*>(QStringLiteral("settingsTabs"));
        ASSERT_TRUE(tabs);
        for (int tab = 0; tab < 4; ++tab) {
            tabs->setProperty("currentIndex", tab);
            save(settings, QStringLiteral("settings-%1").arg(tab + 1));
        }
        TearDown();
        server().reset();
    }
    QGuiApplication::setPalette(desktop);
}

// ---- In a desktop session: a real panel hosting the status item, keys and clicks through the X server ----
// Run by the ctest entry PanelInXfcePanel.OnXvfb (xfce4-panel on a private X display, see
// tests/status_item/in-xfce-panel-session); skipped elsewhere.
class PanelInXfcePanel : public PanelWindowsTest {
protected:
    void SetUp() override {
        PanelWindowsTest::SetUp();
        if (QGuiApplication::platformName() != u"xcb" ||
            qEnvironmentVariableIsEmpty("QUENVAREL_XFCE_PANEL")) {
            GTEST_SKIP() << "needs xfce4-panel on an X display: see the ctest entry PanelInXfcePanel.OnXvfb";
        }
        m_panel.setProcessChannelMode(QProcess::ForwardedChannels);
        m_panel.start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
        ASSERT_TRUE(spinUntil([] { return busHasOwner(QStringLiteral("org.kde.StatusNotifierWatcher")); }));
    }

    void TearDown() override {
        PanelWindowsTest::TearDown();
        Preferences::shared().setGlobalShortcutStart(ShortcutChoice::disabled);
        for (QProcess* process : {&m_other, &m_panel}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished();
            }
        }
    }

    static bool busHasOwner(const QString& name) {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
    }

    // A tool's standard output; this event loop keeps running meanwhile, as the tool may ask this process.
    static QString run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }))
            << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }
    static void clickAt(QPoint point) {
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    // The label the panel host reads beside the icon.
    static QString statusLabel() {
        const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
        const QString prefix =
            QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
        for (const QString& name : names) {
            if (name.startsWith(prefix)) {
                const QString reply =
                    run(QStringLiteral("busctl"),
                        {QStringLiteral("--user"), QStringLiteral("get-property"), name,
                         QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                         QStringLiteral("XAyatanaLabel")});
                return reply.section(u'"', 1, 1); // s "00:01:02"
            }
        }
        return {};
    }

    QProcess m_panel;
    QProcess m_other;
};

TEST_F(PanelInXfcePanel, AClickOnTheStatusItemDropsThePanelBesideItAndAPinnedRowStartsWork) {
    server().clearTimer();
    QuenvarelApp& application = app();
    application.showStatusItem();
    ASSERT_TRUE(spinUntil([&] { return application.hasStatusItemHost(); }));
    EXPECT_FALSE(statusLabel().contains(u':')) << statusLabel().toStdString();

    // The tray is the panel's only plugin, at the top left; the icon shows a moment after the
    // registration: click until the panel drops down.
    const QPoint onTheIcon(13, 13);
    QElapsedTimer sinceClick;
    ASSERT_TRUE(spinUntil([&] {
        if (QQuickWindow* panel = application.panelWindow(); panel && panel->isExposed()) {
            return true;
        }
        if (!sinceClick.isValid() || sinceClick.hasExpired(1000)) {
            clickAt(onTheIcon);
            sinceClick.start();
        }
        return false;
    }));
    QQuickWindow* panel = application.panelWindow();
    const QRect frame = panel->geometry();
    EXPECT_LE(frame.left(), onTheIcon.x());
    EXPECT_GE(frame.right(), onTheIcon.x());
    EXPECT_GT(frame.top(), onTheIcon.y());

    QQuickItem* row = findShown(panel->contentItem(), QStringLiteral("panelRow:pinned:"));
    ASSERT_TRUE(row);
    clickAt(panel->mapToGlobal(row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint()));
    ASSERT_TRUE(spinUntil([&] { return startRequests() == 1; }));
    const QRegularExpression elapsed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(spinUntil([&] { return elapsed.match(statusLabel()).hasMatch(); }))
        << statusLabel().toStdString();

    // A second click on the item closes the panel.
    clickAt(onTheIcon);
    EXPECT_TRUE(spinUntil([&] { return !panel->isVisible(); }));
}

TEST_F(PanelInXfcePanel, TheStartShortcutBringsTimerCommandOverAnotherApplicationWithItsSearchFocused) {
    Preferences::shared().setGlobalShortcutStart(ShortcutChoice::controlOptionCommandT);
    QuenvarelApp& application = app(true, nullptr); // the session's shortcuts: X11 grabs
    m_other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+400+300"),
                                               QStringLiteral("Another application")});
    xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"),
             QStringLiteral("Xmessage"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    ASSERT_FALSE(application.timerCommandWindow());

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+super+t")});
    ASSERT_TRUE(spinUntil([&] {
        QQuickWindow* window = application.timerCommandWindow();
        return window && window->isExposed() && window->isActive();
    }));
    QQuickItem* search = find(application.timerCommandWindow(), "panelSearchField");
    EXPECT_TRUE(spinUntil([&] { return search->hasActiveFocus(); }));
}

// ---- On a scaled X11 screen: the panel host reports its click in device pixels ----
// Run by the ctest entry PanelOnScaledScreen.OnXvfb (QT_SCALE_FACTOR=2 on a 2560 × 1600 X display);
// skipped elsewhere.
class PanelOnScaledScreen : public PanelWindowsTest {
protected:
    void SetUp() override {
        PanelWindowsTest::SetUp();
        if (QGuiApplication::platformName() != u"xcb" || qEnvironmentVariable("QT_SCALE_FACTOR") != u"2") {
            GTEST_SKIP() << "needs an X display and QT_SCALE_FACTOR=2: see the ctest entry "
                            "PanelOnScaledScreen.OnXvfb";
        }
    }

    // A window's frame in device pixels as the X server has it (xwininfo), the root window's without an id.
    static QRect frameOnTheServer(std::optional<WId> window = std::nullopt) {
        QProcess process;
        process.start(QStringLiteral("xwininfo"),
                      window ? QStringList{QStringLiteral("-id"), QString::number(*window)}
                             : QStringList{QStringLiteral("-root")});
        EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        const auto field = [&](const char* name) {
            const QRegularExpression line(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
            return line.match(text).captured(1).toInt();
        };
        return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height")};
    }
};

TEST_F(PanelOnScaledScreen, ThePanelDropsDownBesideAClickGivenInDevicePixels) {
    QuenvarelApp& application = app();
    const QRect desktop = frameOnTheServer();
    ASSERT_EQ(desktop, QRect(0, 0, 2560, 1600));
    const struct {
        const char* name;
        QPoint click; // in device pixels
        bool below;
    } cases[] = {
        {"a panel at the top, left of the middle", {1000, 8}, true},
        {"a panel at the top, at the right edge", {2550, 8}, true},
        {"a panel at the bottom", {1000, 1590}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        application.togglePanel(c.click);
        QQuickWindow* panel = application.panelWindow();
        ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
        const QRect frame = frameOnTheServer(panel->winId());
        EXPECT_EQ(frame.width(), 760); // 380 logical pixels
        EXPECT_TRUE(desktop.contains(frame)) << frame.x() << ',' << frame.y();
        EXPECT_LE(frame.left(), c.click.x()) << frame.x();
        EXPECT_GE(frame.right(), c.click.x()) << frame.x();
        if (c.below) {
            EXPECT_GT(frame.top(), c.click.y());
            EXPECT_LT(frame.top(), c.click.y() + 40);
        } else {
            EXPECT_LT(frame.bottom(), c.click.y());
            EXPECT_GT(frame.bottom(), c.click.y() - 40);
        }
        application.togglePanel(c.click);
        ASSERT_FALSE(panel->isVisible());
    }
}
