import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Controls.impl

// A symbol by its name in the screen models: our own pictures of the status symbols; for the rest the
// desktop's icon theme where it has a fitting icon, else our bundled picture drawn in the icon's colour.
Item {
    id: icon

    required property string symbol
    property int size: Theme.symbolSize
    property color color: Theme.accent

    // The one table from symbol names to what is drawn. An entry with a source is a picture of our own,
    // drawn for a light and a dark background; any other has a bundled picture under icons/symbols/ named
    // after the symbol, and may name an icon of the desktop's theme to prefer.
    readonly property var table: ({
            "clock.badge.checkmark": {
                "source": "qrc:/Quenvarel/Views/icons/quenvarel.svg"
            },
            "timer": {
                "source": "qrc:/quenvarel/status/quenvarel-status-stopped-%1.svg"
            },
            "timer.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-running-%1.svg"
            },
            "arrow.trianglehead.2.clockwise.rotate.90.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-pending-%1.svg"
            },
            "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90": {
                "source": "qrc:/quenvarel/status/quenvarel-status-needs-reconciling-%1.svg"
            },
            "person.crop.circle.badge.exclamationmark": {
                "source": "qrc:/quenvarel/status/quenvarel-status-sign-in-required-%1.svg"
            },
            "magnifyingglass": {
                "name": "edit-find"
            },
            "stop.fill": {
                "name": "media-playback-stop"
            },
            "play.fill": {
                "name": "media-playback-start"
            },
            "arrow.trianglehead.2.clockwise.rotate.90": {
                "name": "view-refresh"
            },
            "exclamationmark.triangle": {
                "name": "dialog-warning"
            },
            "clock.arrow.circlepath": {
                "name": "document-open-recent"
            },
            "gearshape": {
                "name": "preferences-system"
            },
            "person.2": {
                "name": "system-users"
            },
            "xmark": {
                "name": "window-close"
            },
            "person.2.slash": {},
            "pin.fill": {},
            "checklist": {},
            "command": {},
            "menubar.rectangle": {},
            "person.crop.circle": {},
            "arrow.triangle.2.circlepath": {},
            "square.and.pencil": {},
            "arrow.up.forward.app": {},
            "arrow.up.right.square": {},
            "power": {},
            "checkmark.icloud": {},
            "wifi.slash": {}
        })
    readonly property var entry: table[symbol]
    readonly property bool ownPicture: entry?.source !== undefined

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    IconImage {
        id: picture

        objectName: "picture"
        anchors.fill: parent
        // The theme's icon where it has the name, else the source.
        name: icon.entry?.name ?? ""
        source: !icon.entry ? "" : icon.ownPicture
                              ? icon.entry.source.replace("%1", Theme.dark ? "dark" : "light")
                              : "qrc:/Quenvarel/Views/icons/symbols/" + icon.symbol + ".svg"
        sourceSize: Qt.size(icon.size, icon.size)
        color: icon.ownPicture ? "transparent" : icon.color
        visible: status === Image.Ready
    }

    // A name the table does not know: a plain mark, so the place is not left empty.
    Rectangle {
        anchors.fill: parent
        visible: !picture.visible
        radius: width / 2
        color: "transparent"
        border.color: icon.color
        border.width: Math.max(2, icon.size / 20)

        Label {
            anchors.centerIn: parent
            text: "\u2022"
            color: icon.color
            font.pixelSize: icon.size * 0.5
        }
    }
}
