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

    // The views' one table from symbol names to what is drawn (shared, not built again for every icon).
    readonly property var table: Theme.symbols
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

        // A dot in the ring: a shape, not text, as every icon makes one.
        Rectangle {
            anchors.centerIn: parent
            width: Math.max(2, Math.round(icon.size / 5))
            height: width
            radius: width / 2
            color: icon.color
        }
    }
}
