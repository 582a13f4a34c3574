// The yardstick for the client's start and idle cost: a Qt Quick app with one window holding one text,
// the client's size, drawn by the scene graph the client uses (software unless QT_QUICK_BACKEND names
// another), its QML compiled ahead of time like the client's. Built a second time as bare_controls_app,
// whose window is the toolkit's floor for one like the client's main window (ControlsWindow.qml).

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#ifndef BARE_WINDOW_URL
#define BARE_WINDOW_URL "qrc:/BareQuick/BareWindow.qml"
#endif

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral(BARE_WINDOW_URL)));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
