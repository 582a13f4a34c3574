import QtQuick
import QtQuick.Controls.Fusion

// The panel that drops down from the status item: frameless, without a taskbar entry, as tall as its
// content. The application places it, and hides it when it loses the focus.
AppWindow {
    id: window

    required property QtObject panelModel
    // A sheet or the alert is up over the content.
    readonly property bool presenting: view.presenting

    objectName: "panel"
    title: "Quenvarel"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: view.implicitWidth
    height: view.implicitHeight
    minimumWidth: width
    maximumWidth: width

    TimerControlView {
        id: view

        anchors.fill: parent
        model: window.panelModel
    }

    // A hairline edge, as a frameless window has no frame of the window manager's.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.cardBorder
    }
}
