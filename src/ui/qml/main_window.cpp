#include "ui/qml/main_window.h"

#include "ui/qml/sheet_host.h"
#include "ui/root_view_model.h"
#include "ui/timer_menu_model.h"
#include "ui/today_view_model.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/QQmlExtensionPlugin>
#include <utility>

// The views module is linked statically: its plugin is imported here, where it is loaded.
Q_IMPORT_QML_PLUGIN(Quenvarel_ViewsPlugin)

namespace quenvarel {

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, const MainWindowModels& models) {
    // The software scene graph unless the user chose another: a fraction of the GPU memory, and these
    // windows draw little. It must be chosen before the first window exists, and once.
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        return true;
    }();
    Q_UNUSED(chosen);
    const std::pair<QString, QObject*> properties[] = {
        {QStringLiteral("rootModel"), &models.root},
        {QStringLiteral("timerMenu"), &models.menu},
        {QStringLiteral("todayModel"), &models.today},
        {QStringLiteral("sheets"), &models.sheets},
    };
    QVariantMap initial;
    for (const auto& [name, model] : properties) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        initial.insert(name, QVariant::fromValue(model));
    }
    engine.setInitialProperties(initial);
    const int loadedBefore = static_cast<int>(engine.rootObjects().size());
    engine.load(QUrl(QStringLiteral("qrc:/Quenvarel/Views/Main.qml")));
    const auto roots = engine.rootObjects();
    if (roots.size() <= loadedBefore) {
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(roots.last());
}

} // namespace quenvarel
