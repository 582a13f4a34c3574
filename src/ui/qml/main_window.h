#pragma once

// Loads the application's windows (QML) over their screen models.

#include <QString>
#include <initializer_list>
#include <utility>

class QObject;
class QQmlApplicationEngine;
class QQuickWindow;

namespace quenvarel {

class RootViewModel;
class SheetHost;
class TimerMenuModel;
class TodayViewModel;

// The screen models the main window binds.
struct MainWindowModels {
    RootViewModel& root;
    TimerMenuModel& menu;
    TodayViewModel& today;
    SheetHost& sheets;
};

// Loads the main window into `engine`, hidden, over `models`, which stay the caller's (QML never owns
// them) and must outlive the window. Returns the window, or nullptr when it did not load (the engine has
// reported why).
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, const MainWindowModels& models);

// Loads the window `fileName` of the views module (for instance "PanelWindow.qml") into `engine`, hidden,
// with each named property set to its model, which likewise stays the caller's. Returns the window, or
// nullptr when it did not load.
QQuickWindow* loadWindow(QQmlApplicationEngine& engine, const QString& fileName,
                         std::initializer_list<std::pair<QString, QObject*>> models);

} // namespace quenvarel
