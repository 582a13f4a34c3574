// The yardstick for the client's start and idle cost: a Qt Quick app with one window holding one text,
// the client's size, drawn by the scene graph the client uses (software unless QT_QUICK_BACKEND names
// another), its QML compiled ahead of time like the client's.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/BareQuick/BareWindow.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
