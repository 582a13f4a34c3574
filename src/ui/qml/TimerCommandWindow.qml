import QtQuick
import QtQuick.Controls.Fusion

// The Timer Command window: the panel's content in a window of its own, which the start-or-switch action
// opens and raises with its search focused.
AppWindow {
    id: window

    required property QtObject panelModel

    objectName: "timer-command"
    title: "Timer Command"
    width: 380
    height: 620
    minimumWidth: 380
    minimumHeight: view.chromeHeight + 260

    TimerControlView {
        id: view

        anchors.fill: parent
        model: window.panelModel
        // The lists take the height the window has beyond the panel's.
        listHeight: Math.max(260, window.height - chromeHeight)
    }
}
