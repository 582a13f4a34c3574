#include "ui/qml/main_window.h"

#include "ui/root_view_model.h"
#include "ui/timer_menu_model.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/QQmlExtensionPlugin>

// The views module is linked statically: its plugin is imported here, where it is loaded.
Q_IMPORT_QML_PLUGIN(Quenvarel_ViewsPlugin)

namespace quenvarel {

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, RootViewModel& root, TimerMenuModel& menu) {
    // The software scene graph unless the user chose another: a fraction of the GPU memory, and these
    // windows draw little. It must be chosen before the first window exists, and once.
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        return true;
    }();
    Q_UNUSED(chosen);
    QQmlEngine::setObjectOwnership(&root, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&menu, QQmlEngine::CppOwnership);
    engine.setInitialProperties({{QStringLiteral("rootModel"), QVariant::fromValue<QObject*>(&root)},
                                 {QStringLiteral("timerMenu"), QVariant::fromValue<QObject*>(&menu)}});
    const int loadedBefore = static_cast<int>(engine.rootObjects().size());
    engine.load(QUrl(QStringLiteral("qrc:/Quenvarel/Views/Main.qml")));
    const auto roots = engine.rootObjects();
    if (roots.size() <= loadedBefore) {
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(roots.last());
}

} // namespace quenvarel
