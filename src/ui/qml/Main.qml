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

    // The menus' actions belong to the window, so their shortcuts work before a menu was ever opened. A
    // menu makes its items when it first opens: made with the window, they were a large share of its start.
    Action {
        id: settingsAction

        objectName: "settingsAction"
        text: window.timerMenu.settingsTitle
        shortcut: window.timerMenu.settingsShortcut
        onTriggered: window.timerMenu.openSettings()
    }
    Action {
        id: quitAction

        objectName: "quitAction"
        text: window.timerMenu.quitTitle
        shortcut: window.timerMenu.quitShortcut
        onTriggered: window.timerMenu.quit()
    }
    Action {
        id: startOrSwitchAction

        objectName: "startOrSwitchAction"
        text: window.timerMenu.startOrSwitchTitle
        enabled: window.timerMenu.canStartOrSwitch
        onTriggered: window.timerMenu.startOrSwitch()
    }
    Action {
        id: stopAction

        objectName: "stopAction"
        text: window.timerMenu.stopTitle
        enabled: window.timerMenu.canStop
        onTriggered: window.timerMenu.stop()
    }
    Action {
        id: openFullAction

        objectName: "openFullAction"
        text: window.timerMenu.openFullTitle
        enabled: window.timerMenu.canOpenFull
        onTriggered: window.timerMenu.openFull()
    }
    Component {
        id: separator

        MenuSeparator {
        }
    }

    // Fills a menu with its entries (null: a separator) the first time it opens.
    function fillOnce(menu, entries) {
        if (menu.count > 0)
            return;
        for (const entry of entries) {
            if (entry)
                menu.addAction(entry);
            else
                menu.addItem(separator.createObject(menu));
        }
    }

    menuBar: MenuBar {
        Menu {
            id: appMenu

            objectName: "appMenu"
            title: window.timerMenu.appMenuTitle
            onAboutToShow: window.fillOnce(appMenu, [settingsAction, quitAction])
        }
        Menu {
            id: timerActionsMenu

            objectName: "timerMenu"
            title: window.timerMenu.timerMenuTitle
            onAboutToShow: window.fillOnce(timerActionsMenu, [startOrSwitchAction, stopAction, null, openFullAction])
        }
    }

    RootView {
        anchors.fill: parent
        rootModel: window.rootModel
        todayModel: window.todayModel
    }

    // The sheets over the window, each made only while the store presents it: a window that never shows
    // one never pays for it.
    Loader {
        active: window.sheets.sheet === "note"
        sourceComponent: NoteSheet {
            model: window.sheets.noteModel
            presented: window.sheets.sheet === "note"
        }
    }
    Loader {
        active: window.sheets.sheet === "edit"
        sourceComponent: EntrySheet {
            host: window.sheets
        }
    }
    Loader {
        active: window.sheets.pickerModel.isPresented
        sourceComponent: WorkPickerSheet {
            host: window.sheets
        }
    }
}
