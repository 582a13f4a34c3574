#include "app/run_application.h"

#include "api/base_url.h"
#include "app/launch_arguments.h"
#include "app/quenvarel_app.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "ui/menu_bar_label.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace quenvarel {
namespace {

void printLine(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void printError(const QString& text) {
    std::fprintf(stderr, "quenvarel: %s\n", text.toLocal8Bit().constData());
}

const char* actionName(ShortcutAction action) {
    return action == ShortcutAction::stop ? "stop" : "start-or-switch";
}

// Temporary, until the windows show it: the phase, the account and each alert; never the token.
void printStoreChanges(AppStore& store) {
    QObject::connect(&store, &AppStore::phaseChanged, &store, [&store] {
        switch (store.phase()) {
        case Phase::launching:
            break;
        case Phase::signedOut:
            printLine(QStringLiteral("Signed out."));
            break;
        case Phase::loading:
            printLine(QStringLiteral("Loading…"));
            break;
        case Phase::ready:
            printLine(store.session() ? QStringLiteral("Signed in as %1, team %2.")
                                            .arg(store.session()->user.name, store.selectedTeam()
                                                                                 ? store.selectedTeam()->name
                                                                                 : QStringLiteral("none"))
                                      : QStringLiteral("Ready."));
            break;
        }
    });
    QObject::connect(&store, &AppStore::alertMessageChanged, &store, [&store] {
        if (store.alertMessage()) {
            printLine(QStringLiteral("Alert: %1").arg(*store.alertMessage()));
        }
    });
}

// Temporary: the sign-in a first start with --sign-in asks for, once launch has found no account.
void signInOnceSignedOut(QuenvarelApp& app) {
    auto* connection = new QMetaObject::Connection;
    *connection = QObject::connect(&app.store(), &AppStore::phaseChanged, &app, [&app, connection] {
        const Phase phase = app.store().phase();
        if (phase == Phase::signedOut || phase == Phase::ready) {
            QObject::disconnect(*connection);
            delete connection;
            if (phase == Phase::signedOut) {
                app.startSignIn();
            }
        }
    });
}

// Another process may be becoming the instance right now: give it a moment to listen.
bool handOverWhenListening(const QString& socketPath, const HandOverRequest& request) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (handOver(socketPath, request) == HandOverResult::delivered) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// How long a start at login waits for a panel host to take the status item before the main window opens
// after all. The host answers the registration over D-Bus, usually within milliseconds; a panel that
// starts after the app registers the item later, and then the window is already there, which does no
// harm.
constexpr std::chrono::milliseconds kStatusItemSettle{2000};

// The running instance's status line, or the signed-out line of none; each change too with `follow`.
int printStatus(bool follow) {
    const auto socketPath = handOverSocketPath();
    const HandOverResult result =
        socketPath ? readStatus(*socketPath, follow,
                                [](const QByteArray& line) {
                                    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                                    std::fflush(stdout);
                                })
                   : HandOverResult::noInstance;
    switch (result) {
    case HandOverResult::delivered:
        return 0;
    case HandOverResult::noInstance: {
        const QByteArray line =
            menuBarStatusLine(MenuBarStatus::signInRequired, {}, std::nullopt, false) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        return 1;
    }
    case HandOverResult::failed:
        break;
    }
    printError(QStringLiteral("the running instance did not answer"));
    return 1;
}

} // namespace

QByteArray qtPlatformForSession(const QProcessEnvironment& environment, const QStringList& arguments) {
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() ||
        arguments.contains(QStringLiteral("-platform")) || arguments.contains(QStringLiteral("--platform"))) {
        return {};
    }
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                         environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland";
    const bool gnome = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                           .split(u':')
                           .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    const bool xwayland = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    return wayland && gnome && xwayland ? QByteArrayLiteral("xcb") : QByteArray();
}

bool leavesWindowFramesToCompositor(const QProcessEnvironment& environment) {
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                         environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland";
    const bool plasma = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                            .split(u':')
                            .contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    return wayland && plasma && !environment.contains(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"));
}

// The engine and windows wait until the user opens one while the item is the way in. Where no panel
// takes the item, the main window says how to get one, at every start.
void showMainWindowAtLaunch(QuenvarelApp& app, bool startedAtLogin) {
    if (!startedAtLogin) {
        app.showMainWindow();
    }
    auto* settle = new QTimer(&app);
    settle->setSingleShot(true);
    QObject::connect(settle, &QTimer::timeout, &app, [&app, settle, startedAtLogin] {
        settle->deleteLater();
        if (!app.hasStatusItemHost()) {
            // A window the user closed meanwhile stays closed; at login the window is the way in.
            app.explainMissingStatusItem(startedAtLogin);
        }
    });
    QObject::connect(&app, &QuenvarelApp::statusItemHostChanged, settle, [&app, settle] {
        if (app.hasStatusItemHost()) {
            settle->stop();
            settle->deleteLater();
        }
    });
    settle->start(kStatusItemSettle);
}

int runQuenvarel(int argc, char** argv) {
    QStringList arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    const LaunchArguments launch = parseLaunchArguments(arguments);
    if (launch.unknownOption) {
        std::fprintf(stderr, "quenvarel: unrecognized option '%s'\n", qPrintable(*launch.unknownOption));
        std::fputs(launchUsage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (launch.help) {
        std::fputs(launchUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (launch.version) {
        std::fputs(launchVersion().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (launch.status) {
        return printStatus(launch.follow);
    }

    const auto socketPath = handOverSocketPath();
    if (!socketPath) {
        printError(socketPath.error());
        return 1;
    }
    // A running instance takes the request, with what this process's launcher gave it to bring a window
    // forward; this process is done, before any window system is involved.
    HandOverRequest request = launch.handOverRequest();
    request.activation = LaunchActivation::fromEnvironment();
    switch (handOver(*socketPath, request)) {
    case HandOverResult::delivered:
        return 0;
    case HandOverResult::failed:
        printError(QStringLiteral("the running instance did not take the request"));
        return 1;
    case HandOverResult::noInstance:
        break;
    }

    // The platform goes to Qt through its variable, which the browser and whatever else the client starts
    // must not inherit.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QByteArray platform = qtPlatformForSession(environment, arguments);
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    // Read when the first window is made, whenever that is; KWin frames what the client starts too.
    if (leavesWindowFramesToCompositor(environment)) {
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    }
    QGuiApplication application(argc, argv);
    if (!platform.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM");
    }
    QGuiApplication::setOrganizationName(QStringLiteral("Quenvarel"));
    QGuiApplication::setApplicationName(QStringLiteral("Quenvarel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quenvarel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quenvarel"));
    // Only quitting ends the process; the status item stays when windows close.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto server = SingleInstanceServer::claim(*socketPath);
    if (!server) {
        if (handOverWhenListening(*socketPath, request)) {
            return 0;
        }
        printError(QStringLiteral("cannot listen on %1").arg(*socketPath));
        return 1;
    }

    QuenvarelApp app(configuredBaseURL());
    app.serveHandOver(std::move(server));
    quitOnTerminationSignals();
    if (launch.printState) {
        printStoreChanges(app.store());
        QObject::connect(&app, &QuenvarelApp::shortcutActionRequested, &app, [](ShortcutAction action) {
            printLine(QStringLiteral("Shortcut action: %1.").arg(QLatin1String(actionName(action))));
        });
    }
    if (launch.signIn) {
        signInOnceSignedOut(app);
    }
    // Started by the URL handler while not running: no sign-in waits for it, so it is ignored.
    if (launch.url) {
        app.openURL(*launch.url);
    }
    app.start();
    app.showStatusItem();
    QObject::connect(&app, &QuenvarelApp::showMainWindowRequested, &app, &QuenvarelApp::showMainWindow);
    QObject::connect(&app, &QuenvarelApp::statusItemActivated, &app, &QuenvarelApp::togglePanel);
    QObject::connect(&app, &QuenvarelApp::startOrSwitchRequested, &app, &QuenvarelApp::showTimerCommand);
    QObject::connect(&app, &QuenvarelApp::settingsRequested, &app, &QuenvarelApp::showSettings);
    showMainWindowAtLaunch(app, launch.startedAtLogin);
    // The action this process was started for, as if handed over: from the event loop, once started.
    if (launch.shortcutAction) {
        QMetaObject::invokeMethod(
            &app,
            [&app, action = *launch.shortcutAction] {
                emit app.shortcutActionRequested(action, LaunchActivation::fromEnvironment());
            },
            Qt::QueuedConnection);
    }
    return application.exec();
}

} // namespace quenvarel
