#include "ui/qml/main_window.h"

#include "ui/qml/sheet_host.h"
#include "ui/root_view_model.h"
#include "ui/timer_menu_model.h"
#include "ui/today_view_model.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/QQmlExtensionPlugin>

// The views module is linked statically: its plugin is imported here, where it is loaded.
Q_IMPORT_QML_PLUGIN(Quenvarel_ViewsPlugin)

namespace quenvarel {

QQuickWindow* loadWindow(QQmlApplicationEngine& engine, const QString& fileName,
                         std::initializer_list<std::pair<QString, QObject*>> models) {
    // The software scene graph unless the user chose another: a fraction of the GPU memory, and these
    // windows draw little. It must be chosen before the first window exists, and once.
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        return true;
    }();
    Q_UNUSED(chosen);
    // The engine's file selector looks for a "+selector" variant of every file and image it resolves, on
    // every load; the views have none, and the lookups were a tenth of the panel's first open.
    for (QQmlAbstractUrlInterceptor* interceptor : engine.urlInterceptors()) {
        engine.removeUrlInterceptor(interceptor);
    }
    QVariantMap initial;
    for (const auto& [name, model] : models) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        initial.insert(name, QVariant::fromValue(model));
    }
    engine.setInitialProperties(initial);
    const auto loadedBefore = engine.rootObjects().size();
    engine.load(QUrl(QStringLiteral("qrc:/Quenvarel/Views/") + fileName));
    const auto roots = engine.rootObjects();
    if (roots.size() <= loadedBefore) {
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(roots.last());
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, const MainWindowModels& models) {
    return loadWindow(engine, QStringLiteral("Main.qml"),
                      {{QStringLiteral("rootModel"), &models.root},
                       {QStringLiteral("timerMenu"), &models.menu},
                       {QStringLiteral("todayModel"), &models.today},
                       {QStringLiteral("sheets"), &models.sheets}});
}

} // namespace quenvarel
