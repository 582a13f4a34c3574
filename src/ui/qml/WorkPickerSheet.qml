import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T

// The work picker over the main window while the store presents it: the search field, the sections of
// work in one lazy list, and the overlay when a search finds nothing. Closing it any way goes through the
// model, which clears the store's sheet and its search.
Dialog {
    id: sheet

    required property QtObject host
    readonly property QtObject picker: host.pickerModel

    objectName: "workPickerSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, parent.width - 2 * Theme.spacing)
    height: Math.min(540, parent.height - 2 * Theme.spacing)
    modal: true
    closePolicy: Popup.CloseOnEscape
    exit: null
    padding: 0
    topPadding: 0

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    function follow() {
        if (picker.isPresented) {
            open();
            searchField.forceActiveFocus();
        } else {
            close();
        }
    }

    Component.onCompleted: follow()
    onClosed: {
        if (picker.isPresented)
            picker.close();
    }

    Connections {
        function onIsPresentedChanged() {
            sheet.follow();
        }

        target: sheet.picker
    }

    header: Pane {
        padding: 14
        leftPadding: 20
        rightPadding: 14

        background: Rectangle {
            color: Theme.sidebar

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.cardBorder
            }
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 10

            PlainLabel {
                objectName: "workPickerTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                text: sheet.picker.title
                font.bold: true
                font.pixelSize: 16
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TextField {
                id: searchField

                objectName: "workPickerSearchField"
                Layout.preferredWidth: 260
                Layout.minimumWidth: 140
                text: sheet.picker.query
                placeholderText: sheet.picker.searchPrompt
                selectByMouse: true
                Accessible.name: sheet.picker.searchPrompt
                onTextEdited: sheet.picker.query = text
            }
            AppButton {
                objectName: "workPickerCloseButton"
                text: sheet.picker.closeTitle
                onTriggered: sheet.picker.close()
            }
        }
    }

    contentItem: Item {
        ListView {
            id: list

            objectName: "workPickerList"
            anchors.fill: parent
            clip: true
            model: sheet.picker.rows
            boundsBehavior: Flickable.StopAtBounds
            bottomMargin: 8
            ScrollBar.vertical: ScrollBar {
            }

            delegate: Item {
                id: row

                required property int index
                required property string kind
                required property string sectionKey
                required property string title
                required property string detail
                required property string symbolName
                required property string actionSymbolName
                required property bool rowEnabled
                required property bool expanded
                required property string identity
                required property string accessibleName

                width: ListView.view.width
                implicitHeight: loader.implicitHeight

                Loader {
                    id: loader

                    width: parent.width
                    sourceComponent: row.kind === "header" ? headerRow : row.kind === "project" ? groupRow : row.kind === "work" ? workRow : noTasksRow
                }

                Component {
                    id: headerRow

                    PlainLabel {
                        objectName: "pickerHeader:" + row.sectionKey
                        topPadding: row.index === 0 ? 12 : 18
                        bottomPadding: 6
                        leftPadding: 20
                        rightPadding: 20
                        text: row.title
                        font.bold: true
                        font.pixelSize: 12
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: row.accessibleName
                    }
                }

                Component {
                    id: workRow

                    ItemDelegate {
                        id: work

                        objectName: "pickerRow:" + row.sectionKey + ":" + row.identity
                        enabled: row.rowEnabled
                        leftPadding: row.sectionKey === "allWork" ? 44 : 20
                        rightPadding: 20
                        topPadding: 7
                        bottomPadding: 7
                        Accessible.name: row.accessibleName
                        Accessible.onPressAction: {
                            if (work.enabled)
                                sheet.picker.start(row.index);
                        }
                        onClicked: sheet.picker.start(row.index)

                        contentItem: RowLayout {
                            spacing: 12
                            opacity: work.enabled ? 1 : 0.5

                            AppIcon {
                                Layout.preferredWidth: 20
                                symbol: row.symbolName
                                size: 18
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3

                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: row.title
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                }
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: row.detail
                                    font.pixelSize: 11
                                    color: Theme.secondaryText
                                    elide: Text.ElideRight
                                }
                            }
                            AppIcon {
                                symbol: row.actionSymbolName
                                size: 14
                            }
                        }
                    }
                }

                Component {
                    id: groupRow

                    ItemDelegate {
                        id: group

                        objectName: "pickerGroup:" + row.identity
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 7
                        bottomPadding: 7
                        Accessible.name: row.accessibleName
                        Accessible.onPressAction: sheet.picker.toggleGroup(row.index)
                        onClicked: sheet.picker.toggleGroup(row.index)

                        contentItem: RowLayout {
                            spacing: 12

                            PlainLabel {
                                Layout.preferredWidth: 12
                                text: row.expanded ? "\u25be" : "\u25b8"
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2

                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: row.title
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                }
                                PlainLabel {
                                    Layout.fillWidth: true
                                    text: row.detail
                                    font.pixelSize: 11
                                    color: Theme.secondaryText
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }

                Component {
                    id: noTasksRow

                    PlainLabel {
                        objectName: "pickerNoTasks:" + row.identity
                        topPadding: 6
                        bottomPadding: 6
                        leftPadding: 44
                        rightPadding: 20
                        text: row.title
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                        Accessible.name: row.accessibleName
                    }
                }
            }
        }

        // A search that found nothing; the pinned and recent work stay visible around it.
        Pane {
            objectName: "workPickerEmptyResult"
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 2 * Theme.pageMargin)
            visible: sheet.picker.showsEmptyResult
            padding: 20

            background: Rectangle {
                color: Theme.card
                border.color: Theme.cardBorder
                radius: 10
            }

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8

                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: sheet.picker.emptyResultSymbolName
                    size: 32
                    color: Theme.secondaryText
                }
                PlainLabel {
                    objectName: "workPickerEmptyTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.picker.emptyResultTitle
                    font.bold: true
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
                PlainLabel {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.picker.emptyResultDescription
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "workPickerOpenFullButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    text: sheet.picker.openFullQuenvarelTitle
                    onTriggered: sheet.picker.openFullQuenvarel()
                }
            }
        }
    }
}
