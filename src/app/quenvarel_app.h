#pragma once

// The application object: it builds the system's long-lived objects once, in order (the store, the
// login-item controller, the shortcut manager, the coordinator), wires the runtime at start, and holds
// the status item and the windows, whose QML engine it creates when the first window is needed.

#include "app/single_instance.h"
#include "runtime/global_shortcut_manager.h"
#include "runtime/login_item_controller.h"
#include "store/app_runtime_coordinator.h"
#include "store/app_store.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace quenvarel {

class MenuBarTimerLabel;
class PlasmaShell;
class RootViewModel;
class SettingsViewModel;
class SheetHost;
class StatusNotifierItem;
class StopNotifier;
class TimerControlViewModel;
class TimerMenuModel;
class TodayViewModel;
class WakeWatcher;

class QuenvarelApp : public QObject {
    Q_OBJECT

public:
    // Builds the store over `baseURL` (the configured one in the product), the login-item controller,
    // the shortcut manager over `shortcutBackend` (by default the one this session offers) and the
    // coordinator; starts nothing.
    explicit QuenvarelApp(QUrl baseURL, StoreEnvironment environment = {},
                          std::unique_ptr<ShortcutBackend> shortcutBackend = {}, QObject* parent = nullptr);
    ~QuenvarelApp() override;

    // How long the main window, Timer Command or the settings window stays closed before what it made is
    // given back (reopened sooner, it shows at once).
    static constexpr std::chrono::milliseconds kWindowReleaseDelay{15'000};
    // How long after the status item is first shown, with no window made yet, what the panel's first open
    // needs is prepared (prepareForFirstPanel).
    static constexpr std::chrono::milliseconds kFirstPanelPreparationDelay{2'000};
    void setWindowReleaseDelay(std::chrono::milliseconds delay);

    AppStore& store() { return *m_store; }
    LoginItemController& loginItem() { return *m_loginItem; }
    GlobalShortcutManager& shortcuts() { return *m_shortcuts; }
    AppRuntimeCoordinator& coordinator() { return *m_coordinator; }

    // Serves later `quenvarel` processes for as long as this object lives: their URLs go to the sign-in,
    // their other requests to the signals below.
    void serveHandOver(std::unique_ptr<SingleInstanceServer> server);

    // A quenvarel: URL this process was given or handed (with what the later process's launcher gave it
    // to bring a window forward): the callback of the sign-in that waits, if any (otherwise ignored).
    // Delivered from the event loop, never inside the caller. When it is that callback and the main window
    // shows, the window comes forward over the browser that had the screen; a window the user closed, or
    // never opened (a sign-in from the panel), stays as it is.
    void openURL(const QUrl& url, const LaunchActivation& activation = {});

    // Starts a browser sign-in (until the windows offer one).
    void startSignIn();

    // Wires the runtime, once (later calls do nothing): starts the synchronization loop, hands shortcut
    // presses and command-line actions to `perform`, installs the shortcuts' event handler and registers
    // the saved shortcuts, in that order; from then on a return of the network and a wake from sleep
    // each bootstrap the store again while it holds a token.
    void start();

    // Puts the status item in the panel (where a host shows one); its activation is `statusItemActivated`.
    void showStatusItem();
    // Whether a panel host has taken the status item (known only once the host has answered; then
    // `statusItemHostChanged`).
    bool hasStatusItemHost() const;

    // Shows the main window and brings it forward (with `activation`, where a launch handed one over);
    // the first call creates the QML engine, the main window's screen models and the window. Closing the
    // window only hides it.
    void showMainWindow(const LaunchActivation& activation = {});
    // No panel took the status item: the main window says, once, how to get the item into a panel. With
    // `showWindow` the window shows first (unless it does already).
    void explainMissingStatusItem(bool showWindow);
    // The main window once it has been created (and while it lives), else null.
    QQuickWindow* mainWindow() const;

    // A click on the status item at `position` (on the desktop, in device pixels, as the panel host
    // reports it): drops the panel down beside it, or closes it when it shows. A click that has just
    // taken the focus from the panel (closing it) only closes it. The first call creates the panel.
    void togglePanel(QPoint position);
    // The Timer Command window, opened or brought forward in answer to `press`, its search focused.
    void showTimerCommand(const ShortcutPress& press);
    // The settings window, opened and brought forward.
    void showSettings();
    // Each window once it has been created, else null.
    QQuickWindow* panelWindow() const;
    QQuickWindow* timerCommandWindow() const;
    QQuickWindow* settingsWindow() const;

    // What a shortcut press or a command-line action does: `stop` stops the timer (one asked while the
    // app launches waits for the launch to settle); `startOrSwitch` asks for the Timer Command window.
    void perform(const ShortcutPress& press);

signals:
    // A later `quenvarel` without a URL: the main window should come forward, with what that process's
    // launcher gave it to do so.
    void showMainWindowRequested(const quenvarel::LaunchActivation& activation);
    // A global shortcut's action asked from the command line: each one a later `quenvarel --stop` or
    // `--start-or-switch` hands over (with its launcher's activation), and the one this process was
    // started with, once started.
    void shortcutActionRequested(quenvarel::ShortcutAction action,
                                 const quenvarel::LaunchActivation& activation = {});
    // The start-or-switch action: the Timer Command window should open, come forward and focus its
    // search (the press's timestamp or activation token lets it through focus-stealing prevention).
    void startOrSwitchRequested(const ShortcutPress& press);
    // A click on the status item, at that point on the screen.
    void statusItemActivated(QPoint position);
    // A panel host has taken the status item, or no longer has it.
    void statusItemHostChanged();
    // "Settings…" in the main window's menu: the settings window should open.
    void settingsRequested();

private:
    // A new bootstrap, when the store holds a token (after a reconnect or a wake).
    void bootstrapIfSignedIn();
    // Stops the timer now, or, while the launch is under way (the command line that started the app asked
    // for it), once the launch has settled on the same account: one stop at most.
    void stopWhenSettled();
    // The launch's phases: a held stop learns its account once the token is read, and goes or is dropped
    // when the launch settles.
    void followLaunch();
    // The QML engine the windows share, made on first use (again after it was released).
    void ensureEngine();
    // Once `window` has been closed for a while (kWindowReleaseDelay), it is released.
    void releaseWhenClosed(QQuickWindow& window);
    // Every window closed for a while (main, Timer Command, settings) goes with its screen models; with
    // no window left the QML engine goes too, else its caches are trimmed; freed memory goes back to the
    // system. The panel stays: it opens many times a day.
    void releaseClosedWindows();
    // What the first open of the panel would otherwise do itself, a sixth of its time or so: finds the
    // image plugins and loads the one the icons are drawn with (SVG), and loads the desktop's font
    // configuration and the labels' font. It keeps about half a mebibyte (the clocks' font too would
    // keep as much again, past tray-only memory's bound); the QML engine and the panel itself are not
    // made ahead, as they would keep tens.
    static void prepareForFirstPanel();
    // A panel view's model, wired to the application (footer, the note sheet it asks for).
    std::unique_ptr<TimerControlViewModel> makeTimerControlModel(bool focusSearch);
    void closePanelOnFocusLoss();
    // Every way the panel hides goes here: what placed it on a Plasma compositor is let go of first.
    void hidePanel();
    // Hands the status line to the hand-over server, for `quenvarel --status`.
    void publishStatus();

    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<LoginItemController> m_loginItem;
    std::unique_ptr<GlobalShortcutManager> m_shortcuts;
    std::unique_ptr<AppRuntimeCoordinator> m_coordinator;
    std::unique_ptr<WakeWatcher> m_wakeWatcher;
    std::unique_ptr<StopNotifier> m_stopNotifier;
    std::unique_ptr<MenuBarTimerLabel> m_statusLabel;
    std::unique_ptr<StatusNotifierItem> m_statusItem;
    std::unique_ptr<SingleInstanceServer> m_handOver;
    // The windows' models go after the engine, which goes first: nothing in QML outlives what it binds.
    std::unique_ptr<RootViewModel> m_rootModel;
    std::unique_ptr<TimerMenuModel> m_timerMenu;
    std::unique_ptr<TodayViewModel> m_todayModel;
    std::unique_ptr<SheetHost> m_sheets;
    std::unique_ptr<TimerControlViewModel> m_panelModel;
    std::unique_ptr<TimerControlViewModel> m_timerCommandModel;
    std::unique_ptr<SettingsViewModel> m_settingsModel;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_panelWindow;
    QPointer<QQuickWindow> m_timerCommandWindow;
    QPointer<QQuickWindow> m_settingsWindow;
    // Where the compositor lets the panel be placed (KDE Plasma on Wayland), once the panel is made.
    std::unique_ptr<PlasmaShell> m_plasmaShell;
    // Runs once every window closed lately has been closed for kWindowReleaseDelay.
    QTimer m_releaseTimer;
    bool m_firstPanelPrepared = false;
    // Since the panel last closed because it lost the focus (invalid before).
    QElapsedTimer m_sincePanelLostFocus;
    bool m_started = false;
    // The store has been ready or signed out once since it was made.
    bool m_launchSettled = false;
    // A stop waits for the launch to settle; its account once known.
    bool m_stopHeld = false;
    std::optional<RequestScope> m_heldStopAccount;
};

} // namespace quenvarel
