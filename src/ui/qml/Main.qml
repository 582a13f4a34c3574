import QtQuick
import QtQuick.Controls.Fusion

// The main window: the menu bar and the root content. Shown and raised by the application; closing it
// only hides it.
AppWindow {
    id: window

    required property QtObject rootModel
    required property QtObject timerMenu
    required property QtObject todayModel
    required property QtObject sheets

    objectName: "main"
    title: "Quenvarel"
    width: 920
    height: 680
    minimumWidth: 700
    minimumHeight: 520

    onVisibleChanged: {
        if (visible)
            rootModel.windowShown();
    }

    menuBar: MenuBar {
        Menu {
            objectName: "appMenu"
            title: window.timerMenu.appMenuTitle

            Action {
                objectName: "settingsAction"
                text: window.timerMenu.settingsTitle
                shortcut: window.timerMenu.settingsShortcut
                onTriggered: window.timerMenu.openSettings()
            }
            Action {
                objectName: "quitAction"
                text: window.timerMenu.quitTitle
                shortcut: window.timerMenu.quitShortcut
                onTriggered: window.timerMenu.quit()
            }
        }
        Menu {
            objectName: "timerMenu"
            title: window.timerMenu.timerMenuTitle

            Action {
                objectName: "startOrSwitchAction"
                text: window.timerMenu.startOrSwitchTitle
                enabled: window.timerMenu.canStartOrSwitch
                onTriggered: window.timerMenu.startOrSwitch()
            }
            Action {
                objectName: "stopAction"
                text: window.timerMenu.stopTitle
                enabled: window.timerMenu.canStop
                onTriggered: window.timerMenu.stop()
            }
            MenuSeparator {
            }
            Action {
                objectName: "openFullAction"
                text: window.timerMenu.openFullTitle
                enabled: window.timerMenu.canOpenFull
                onTriggered: window.timerMenu.openFull()
            }
        }
    }

    RootView {
        anchors.fill: parent
        rootModel: window.rootModel
        todayModel: window.todayModel
    }

    // The sheets over the window. The note and correction sheets are made only while the store presents
    // them: a window that never shows one never pays for it.
    Loader {
        active: window.sheets.sheet === "note" && !window.sheets.noteElsewhere
        sourceComponent: NoteSheet {
            host: window.sheets
            shown: !window.sheets.noteElsewhere
        }
    }
    Loader {
        active: window.sheets.sheet === "edit"
        sourceComponent: EntrySheet {
            host: window.sheets
        }
    }
    // Made with the window: made on demand, its list's rows would size themselves in a loop.
    WorkPickerSheet {
        host: window.sheets
    }
}
