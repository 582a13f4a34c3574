#include "app/quenvarel_app.h"

#include "app/panel_placement.h"
#include "app/plasma_shell.h"
#include "app/status_notifier_item.h"
#include "app/stop_notifier.h"
#include "app/window_activation.h"
#include "runtime/preferences.h"
#include "runtime/wake_watcher.h"
#include "ui/menu_bar_label.h"
#include "ui/qml/main_window.h"
#include "ui/qml/sheet_host.h"
#include "ui/root_view_model.h"
#include "ui/settings_view_model.h"
#include "ui/timer_control_view_model.h"
#include "ui/timer_menu_model.h"
#include "ui/today_view_model.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <malloc.h>

namespace quenvarel {
namespace {

// The platform name is known only once a QGuiApplication exists, so without a given backend the
// application object must be built after it.
std::unique_ptr<ShortcutBackend> sessionShortcutBackend(std::unique_ptr<ShortcutBackend> given) {
    return given ? std::move(given) : makeShortcutBackend(QGuiApplication::platformName());
}

} // namespace

QuenvarelApp::QuenvarelApp(QUrl baseURL, StoreEnvironment environment,
                           std::unique_ptr<ShortcutBackend> shortcutBackend, QObject* parent)
    : QObject(parent), m_store(std::make_unique<AppStore>(std::move(baseURL), std::move(environment))),
      m_loginItem(std::make_unique<LoginItemController>()),
      m_shortcuts(
          std::make_unique<GlobalShortcutManager>(sessionShortcutBackend(std::move(shortcutBackend)))),
      m_coordinator(std::make_unique<AppRuntimeCoordinator>()) {
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(kWindowReleaseDelay);
    connect(&m_releaseTimer, &QTimer::timeout, this, &QuenvarelApp::releaseClosedWindows);
}

// The hand-over goes first, so no request arrives while the rest is taken down; then the windows, before
// the models and the store they show.
QuenvarelApp::~QuenvarelApp() {
    m_handOver.reset();
    m_plasmaShell.reset(); // while the panel's surface still exists
    m_engine.reset();
}

// A null server leaves this object without hand-over: nothing is connected and no status is
// published.
void QuenvarelApp::serveHandOver(std::unique_ptr<SingleInstanceServer> server) {
    m_handOver = std::move(server);
    if (!m_handOver) {
        return;
    }
    // Does something only if the status item came first; in the other order showStatusItem
    // publishes, so both orders end with a published line.
    publishStatus();
    connect(m_handOver.get(), &SingleInstanceServer::urlReceived, this, &QuenvarelApp::openURL);
    connect(m_handOver.get(), &SingleInstanceServer::showMainWindowRequested, this,
            &QuenvarelApp::showMainWindowRequested);
    connect(m_handOver.get(), &SingleInstanceServer::signInRequested, this, &QuenvarelApp::startSignIn);
    connect(m_handOver.get(), &SingleInstanceServer::shortcutActionRequested, this,
            &QuenvarelApp::shortcutActionRequested);
}

void QuenvarelApp::openURL(const QUrl& url, const LaunchActivation& activation) {
    QMetaObject::invokeMethod(
        &m_store->webAuthentication(),
        [this, url, activation] {
            if (m_store->webAuthentication().receiveCallback(url) && m_mainWindow &&
                m_mainWindow->isVisible()) {
                activateForLaunch(*m_mainWindow, activation);
            }
        },
        Qt::QueuedConnection);
}

void QuenvarelApp::startSignIn() {
    // The task runs on by itself; the store outlives it.
    [[maybe_unused]] auto task = m_store->signIn();
}

void QuenvarelApp::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    connect(m_store.get(), &AppStore::phaseChanged, this, &QuenvarelApp::followLaunch);
    followLaunch();
    m_coordinator->start(*m_store);
    m_shortcuts->setActionHandler([this](const ShortcutPress& press) { perform(press); });
    connect(this, &QuenvarelApp::shortcutActionRequested, this,
            [this](ShortcutAction action, const LaunchActivation& activation) {
                perform(pressForLaunch(action, activation));
            });
    m_shortcuts->installEventHandler();
    [[maybe_unused]] auto registration = m_shortcuts->registerSavedShortcuts();

    // Only a change counts: the first reading is no reconnect, and going offline needs nothing here.
    connect(&m_store->network(), &Reachability::isOnlineChanged, this, [this](bool online) {
        if (online) {
            bootstrapIfSignedIn();
        }
    });
    // A stop refused while no window shows is told in a notification.
    m_stopNotifier = std::make_unique<StopNotifier>(*m_store, [this] {
        for (QQuickWindow* window : {mainWindow(), panelWindow(), timerCommandWindow(), settingsWindow()}) {
            if (window && window->isVisible() && window->isExposed()) {
                return true;
            }
        }
        return false;
    });
    connect(m_stopNotifier.get(), &StopNotifier::openRequested, this, [this] { showMainWindow(); });
    auto wakeWatcher = std::make_unique<WakeWatcher>();
    connect(wakeWatcher.get(), &WakeWatcher::woke, this, &QuenvarelApp::bootstrapIfSignedIn);
    m_wakeWatcher = std::move(wakeWatcher);
}

void QuenvarelApp::showStatusItem() {
    if (m_statusItem) {
        return;
    }
    auto label = std::make_unique<MenuBarTimerLabel>(*m_store);
    auto item = std::make_unique<StatusNotifierItem>();
    const auto present = [label = label.get(), item = item.get()] {
        item->setPresentation(label->symbolName(), label->text(), label->accessibilityLabel());
    };
    present();
    connect(label.get(), &MenuBarTimerLabel::presentationChanged, item.get(), present);
    connect(item.get(), &StatusNotifierItem::activated, this, &QuenvarelApp::statusItemActivated);
    connect(item.get(), &StatusNotifierItem::registeredChanged, this, &QuenvarelApp::statusItemHostChanged);
    // A tray-only start: while the app is idle, what the panel's first open would look up itself.
    connect(item.get(), &StatusNotifierItem::registeredChanged, this, [this, item = item.get()] {
        if (item->isRegistered() && !m_engine && !std::exchange(m_firstPanelPrepared, true)) {
            QTimer::singleShot(kFirstPanelPreparationDelay, this, &QuenvarelApp::prepareForFirstPanel);
        }
    });
    // The same status for panels and bars that read it from the command line (quenvarel --status).
    connect(label.get(), &MenuBarTimerLabel::presentationChanged, this, &QuenvarelApp::publishStatus);
    connect(m_store.get(), &AppStore::todayChanged, this, &QuenvarelApp::publishStatus);
    connect(&Preferences::shared(), &Preferences::screenSharingPrivacyChanged, this,
            &QuenvarelApp::publishStatus);
    m_statusLabel = std::move(label);
    m_statusItem = std::move(item);
    publishStatus();
}

// Rebuilds the whole line from the current state, whichever signal called it. Several signals for
// one change do no harm, as the server ignores a line equal to the last one.
void QuenvarelApp::publishStatus() {
    if (!m_handOver || !m_statusLabel) {
        return;
    }
    // Stays empty without today's data, without a running timer, or while screen-sharing privacy
    // is on, so project, task and client names are then left out of the line.
    std::optional<StatusLineWork> work;
    const std::optional<TodayData>& today = m_store->today();
    if (today && today->runningTimer && !Preferences::shared().screenSharingPrivacy()) {
        const RunningTimer& running = *today->runningTimer;
        work = StatusLineWork{running.projectName, running.taskName, running.clientName};
    }
    m_handOver->setStatusLine(menuBarStatusLine(m_statusLabel->status(), m_statusLabel->text(), work));
}

void QuenvarelApp::ensureEngine() {
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
    }
}

void QuenvarelApp::releaseWhenClosed(QQuickWindow& window) {
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            m_releaseTimer.start();
        }
    });
}

void QuenvarelApp::setWindowReleaseDelay(std::chrono::milliseconds delay) {
    m_releaseTimer.setInterval(delay);
}

void QuenvarelApp::releaseClosedWindows() {
    const auto closed = [](QQuickWindow* window) { return window && !window->isVisible(); };
    // Each window goes before the models it binds.
    if (closed(m_mainWindow)) {
        delete m_mainWindow.data();
        m_sheets.reset();
        m_todayModel.reset();
        m_timerMenu.reset();
        m_rootModel.reset();
    }
    if (closed(m_timerCommandWindow)) {
        delete m_timerCommandWindow.data();
        m_timerCommandModel.reset();
    }
    if (closed(m_settingsWindow)) {
        delete m_settingsWindow.data();
        m_settingsModel.reset();
    }
    // The panel is kept, closed or not: it opens many times a day, and opening it must be quick.
    if (!m_mainWindow && !m_panelWindow && !m_timerCommandWindow && !m_settingsWindow) {
        m_engine.reset();
    } else if (m_engine) {
        m_engine->collectGarbage();
        m_engine->trimComponentCache();
    }
    // What was freed goes back to the system, not only to the heap.
    malloc_trim(0);
}

void QuenvarelApp::showMainWindow(const LaunchActivation& activation) {
    if (!m_mainWindow) {
        ensureEngine();
        m_rootModel = std::make_unique<RootViewModel>(*m_store, *m_coordinator);
        m_timerMenu = std::make_unique<TimerMenuModel>(*m_store);
        connect(m_timerMenu.get(), &TimerMenuModel::settingsRequested, this,
                &QuenvarelApp::settingsRequested);
        connect(m_timerMenu.get(), &TimerMenuModel::quitRequested, QCoreApplication::instance(),
                &QCoreApplication::quit, Qt::QueuedConnection);
        m_todayModel = std::make_unique<TodayViewModel>(*m_store);
        connect(m_todayModel.get(), &TodayViewModel::settingsRequested, this,
                &QuenvarelApp::settingsRequested);
        m_sheets = std::make_unique<SheetHost>(*m_store);
        m_mainWindow = loadMainWindow(*m_engine, {*m_rootModel, *m_timerMenu, *m_todayModel, *m_sheets});
        if (!m_mainWindow) {
            return; // the engine has reported why
        }
        releaseWhenClosed(*m_mainWindow);
    }
    activateForLaunch(*m_mainWindow, activation);
}

void QuenvarelApp::explainMissingStatusItem(bool showWindow) {
    if (showWindow && (!m_mainWindow || !m_mainWindow->isVisible())) {
        showMainWindow();
    }
    if (m_rootModel) {
        m_rootModel->explainMissingStatusItem();
    }
}

void QuenvarelApp::prepareForFirstPanel() {
    QImageReader picture(QStringLiteral(":/Quenvarel/Views/icons/symbols/play.fill.svg"));
    picture.setScaledSize(QSize(16, 16));
    picture.read();
    // The labels' font.
    QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("00:00"));
}

std::unique_ptr<TimerControlViewModel> QuenvarelApp::makeTimerControlModel(bool focusSearch) {
    auto model = std::make_unique<TimerControlViewModel>(*m_store, focusSearch);
    connect(model.get(), &TimerControlViewModel::openAppRequested, this, [this] {
        hidePanel();
        showMainWindow();
    });
    connect(model.get(), &TimerControlViewModel::settingsRequested, this, [this] {
        hidePanel();
        emit settingsRequested();
    });
    connect(model.get(), &TimerControlViewModel::quitRequested, QCoreApplication::instance(),
            &QCoreApplication::quit, Qt::QueuedConnection);
    return model;
}

void QuenvarelApp::togglePanel(QPoint position) {
    if (!m_panelWindow) {
        ensureEngine();
        m_panelModel = makeTimerControlModel(false);
        m_panelWindow = loadWindow(*m_engine, QStringLiteral("PanelWindow.qml"),
                                   {{QStringLiteral("panelModel"), m_panelModel.get()}});
        if (!m_panelWindow) {
            return;
        }
        connect(m_panelWindow, &QWindow::activeChanged, this, &QuenvarelApp::closePanelOnFocusLoss);
        m_plasmaShell = PlasmaShell::connect();
    }
    if (m_panelWindow->isVisible()) {
        hidePanel();
        return;
    }
    // The press on the status item took the focus from the panel, which closed: that was this click.
    if (m_sincePanelLostFocus.isValid() && m_sincePanelLostFocus.elapsed() < 300) {
        return;
    }
    if (m_plasmaShell) {
        // A Plasma compositor places the surface where asked; the host reports the click as the
        // compositor's (logical) coordinates.
        QScreen* screen = QGuiApplication::screenAt(position);
        m_panelWindow->show();
        if (screen) {
            // Wayland tells no client the panels' space: the host's bar is read from the click.
            const QRect area = areaBesideEdgeBar(position, screen->geometry());
            m_plasmaShell->place(*m_panelWindow, panelPosition(position, m_panelWindow->size(), area));
        }
    } else {
        // X11 lets a window place itself. The host reports the click in device pixels; screens and
        // windows take logical ones. Other Wayland compositors place the window themselves.
        if (const auto at = screenAtNativePoint(position)) {
            const auto [screen, anchor] = *at;
            m_panelWindow->setScreen(screen);
            m_panelWindow->setPosition(
                panelPosition(anchor, m_panelWindow->size(), screen->availableGeometry()));
        }
        m_panelWindow->show();
    }
    m_panelWindow->raise();
    m_panelWindow->requestActivate();
}

void QuenvarelApp::hidePanel() {
    if (!m_panelWindow) {
        return;
    }
    if (m_plasmaShell) {
        m_plasmaShell->release();
    }
    m_panelWindow->hide();
}

void QuenvarelApp::closePanelOnFocusLoss() {
    // A sheet or the alert over the panel keeps it open.
    if (m_panelWindow && m_panelWindow->isVisible() && !m_panelWindow->isActive() &&
        !m_panelWindow->property("presenting").toBool()) {
        hidePanel();
        m_sincePanelLostFocus.start();
    }
}

void QuenvarelApp::showTimerCommand(const ShortcutPress& press) {
    if (!m_timerCommandWindow) {
        ensureEngine();
        m_timerCommandModel = makeTimerControlModel(true);
        m_timerCommandWindow = loadWindow(*m_engine, QStringLiteral("TimerCommandWindow.qml"),
                                          {{QStringLiteral("panelModel"), m_timerCommandModel.get()}});
        if (!m_timerCommandWindow) {
            return;
        }
        releaseWhenClosed(*m_timerCommandWindow);
    }
    // A Wayland compositor focuses a window raised without a token only as it maps anew (KDE's shortcut
    // portal sends none): the window shown but not active goes and comes back.
    if (QGuiApplication::platformName().startsWith(u"wayland") && press.activationToken.isEmpty() &&
        m_timerCommandWindow->isVisible() && !m_timerCommandWindow->isActive()) {
        m_timerCommandWindow->hide();
    }
    activateForPress(*m_timerCommandWindow, press);
    // Showing focuses the search; a window already shown focuses it again.
    m_timerCommandModel->requestSearchFocus();
}

void QuenvarelApp::showSettings() {
    if (!m_settingsWindow) {
        ensureEngine();
        m_settingsModel = std::make_unique<SettingsViewModel>(*m_store, *m_loginItem, *m_shortcuts);
        m_settingsWindow = loadWindow(*m_engine, QStringLiteral("SettingsWindow.qml"),
                                      {{QStringLiteral("settingsModel"), m_settingsModel.get()}});
        if (!m_settingsWindow) {
            return;
        }
        releaseWhenClosed(*m_settingsWindow);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->requestActivate();
}

QQuickWindow* QuenvarelApp::panelWindow() const {
    return m_panelWindow;
}

QQuickWindow* QuenvarelApp::timerCommandWindow() const {
    return m_timerCommandWindow;
}

QQuickWindow* QuenvarelApp::settingsWindow() const {
    return m_settingsWindow;
}

QQuickWindow* QuenvarelApp::mainWindow() const {
    return m_mainWindow;
}

bool QuenvarelApp::hasStatusItemHost() const {
    return m_statusItem && m_statusItem->isRegistered();
}

// Stop is carried out here, while start-or-switch only raises a signal, so it opens nothing unless
// the owner has connected it. The switch has no default: a new action does nothing until it gets a
// case.
void QuenvarelApp::perform(const ShortcutPress& press) {
    switch (press.action) {
    case ShortcutAction::stop:
        stopWhenSettled();
        break;
    case ShortcutAction::startOrSwitch:
        emit startOrSwitchRequested(press);
        break;
    }
}

// The token is checked at the moment of the event, so a reconnect or wake after signing out starts
// nothing.
void QuenvarelApp::bootstrapIfSignedIn() {
    if (m_store->token()) {
        // The task runs on by itself; a store taken down meanwhile ends it.
        [[maybe_unused]] auto bootstrap = m_store->bootstrap();
    }
}

void QuenvarelApp::stopWhenSettled() {
    if (m_launchSettled) {
        [[maybe_unused]] auto stop = m_store->stopTimer();
        return;
    }
    // Asked again before the launch settled: the same stop, sent once.
    m_stopHeld = true;
    followLaunch();
}

void QuenvarelApp::followLaunch() {
    if (m_launchSettled) {
        return;
    }
    switch (m_store->phase()) {
    case Phase::launching:
        break;
    case Phase::loading:
        // The token has been read: the account the held stop is for.
        if (m_stopHeld && !m_heldStopAccount) {
            m_heldStopAccount = m_store->accountScope();
        }
        break;
    case Phase::ready:
    case Phase::signedOut: {
        m_launchSettled = true;
        const bool sameAccount = m_heldStopAccount && m_heldStopAccount->sameAccount();
        const bool stop = std::exchange(m_stopHeld, false) && m_store->phase() == Phase::ready && sameAccount;
        m_heldStopAccount.reset();
        if (stop) {
            [[maybe_unused]] auto task = m_store->stopTimer();
        }
        break;
    }
    }
}

} // namespace quenvarel
