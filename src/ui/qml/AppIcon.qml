import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Controls.impl

// A symbol by its name in the screen models: our own pictures where we have them, otherwise the
// desktop's icon theme, otherwise a plain glyph in a circle.
Item {
    id: icon

    required property string symbol
    property int size: Theme.symbolSize
    property color color: Theme.accent

    // The one table from symbol names to what is drawn.
    readonly property var table: ({
            "clock.badge.checkmark": {
                "source": "qrc:/Quenvarel/Views/icons/quenvarel.svg",
                "glyph": "\u2713"
            },
            "person.2.slash": {
                "name": "system-users",
                "glyph": "\u2205"
            },
            "timer": {
                "source": "qrc:/quenvarel/status/quenvarel-status-stopped-%1.svg",
                "glyph": "\u25cb"
            },
            "timer.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-running-%1.svg",
                "glyph": "\u25cf"
            },
            "arrow.trianglehead.2.clockwise.rotate.90.circle.fill": {
                "source": "qrc:/quenvarel/status/quenvarel-status-pending-%1.svg",
                "glyph": "\u21bb"
            },
            "exclamationmark.arrow.trianglehead.2.clockwise.rotate.90": {
                "source": "qrc:/quenvarel/status/quenvarel-status-needs-reconciling-%1.svg",
                "glyph": "!"
            },
            "person.crop.circle.badge.exclamationmark": {
                "source": "qrc:/quenvarel/status/quenvarel-status-sign-in-required-%1.svg",
                "glyph": "!"
            },
            "magnifyingglass": {
                "name": "edit-find",
                "glyph": "\u2315"
            },
            "stop.fill": {
                "name": "media-playback-stop",
                "glyph": "\u25a0"
            },
            "play.fill": {
                "name": "media-playback-start",
                "glyph": "\u25b6"
            },
            "arrow.trianglehead.2.clockwise.rotate.90": {
                "name": "view-refresh",
                "glyph": "\u21bb"
            },
            "exclamationmark.triangle": {
                "name": "dialog-warning",
                "glyph": "!"
            },
            "pin.fill": {
                "glyph": "\u2691"
            },
            "clock.arrow.circlepath": {
                "name": "document-open-recent",
                "glyph": "\u21ba"
            },
            "checklist": {
                "glyph": "\u2713"
            },
            "gearshape": {
                "name": "preferences-system",
                "glyph": "\u2699"
            }
        })
    readonly property var entry: table[symbol] ?? {
        "glyph": "\u2022"
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    IconImage {
        id: picture

        anchors.fill: parent
        name: icon.entry.name ?? ""
        // Pictures drawn for a light and a dark background.
        source: (icon.entry.source ?? "").replace("%1", Theme.dark ? "dark" : "light")
        sourceSize: Qt.size(icon.size, icon.size)
        color: icon.entry.source ? "transparent" : icon.color
        visible: status === Image.Ready
    }

    Rectangle {
        anchors.fill: parent
        visible: !picture.visible
        radius: width / 2
        color: "transparent"
        border.color: icon.color
        border.width: Math.max(2, icon.size / 20)

        Label {
            anchors.centerIn: parent
            text: icon.entry.glyph
            color: icon.color
            font.pixelSize: icon.size * 0.5
        }
    }
}
