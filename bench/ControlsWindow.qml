import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// The toolkit's floor for a window like the client's main window, with nothing of the client in it: a
// Fusion ApplicationWindow of the same size with a menu bar of two menus (their items made when first
// opened, as the client's are), and a page of the kinds of Controls the day's page draws — a toolbar
// with a combo box and buttons, a sidebar of cards holding labels and rows, and a list of entries.
ApplicationWindow {
    width: 920
    height: 680
    visible: true
    title: "Bare Qt Quick Controls"

    menuBar: MenuBar {
        Menu {
            title: "Application"
        }
        Menu {
            title: "Timer"
        }
    }

    component Card: Rectangle {
        default property alias content: column.data

        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 32
        radius: 12
        color: palette.base
        border.color: palette.mid

        ColumnLayout {
            id: column

            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent

                ComboBox {
                    model: ["First team", "Second team"]
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    text: "Refresh"
                }
                Button {
                    text: "Settings"
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ScrollView {
                Layout.preferredWidth: 300
                Layout.fillHeight: true

                ColumnLayout {
                    width: 284
                    spacing: 12

                    Card {
                        Label {
                            text: "Today"
                            font.bold: true
                        }
                        Label {
                            text: "3:25"
                            font.pixelSize: 28
                            font.family: "monospace"
                        }
                    }
                    Card {
                        Label {
                            text: "Pinned"
                            font.bold: true
                        }
                        Repeater {
                            model: 5

                            ItemDelegate {
                                required property int index

                                Layout.fillWidth: true
                                text: "Project " + index + " · Task"
                            }
                        }
                    }
                    Card {
                        Label {
                            text: "Connected"
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                spacing: 12

                Card {
                    Label {
                        text: "Running timer"
                        font.bold: true
                    }
                    RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: "Project · Task"
                            elide: Text.ElideRight
                        }
                        Button {
                            text: "Edit note"
                        }
                        Button {
                            text: "Stop timer"
                            highlighted: true
                        }
                    }
                }
                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: 12
                    delegate: ItemDelegate {
                        required property int index

                        width: ListView.view.width
                        text: "Entry " + index + " · 0:30"
                    }
                    ScrollBar.vertical: ScrollBar {
                    }
                }
            }
        }
    }
}
