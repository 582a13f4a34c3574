#pragma once

// Loads the main window's QML over its screen models.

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

} // namespace quenvarel
