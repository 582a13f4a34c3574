import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T

// The correction of one of today's entries, over the main window while the store presents it. The
// duration is only stepped: its text is the model's, so no control can clamp it.
Dialog {
    id: sheet

    required property QtObject host
    readonly property bool presented: host.sheet === "edit"
    readonly property QtObject model: host.entryModel

    objectName: "entrySheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, parent.width - 2 * Theme.spacing)
    modal: true
    closePolicy: Popup.CloseOnEscape
    exit: null
    padding: 24

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    function follow() {
        if (presented)
            open();
        else
            close();
    }

    Component.onCompleted: follow()
    onPresentedChanged: follow()
    onClosed: {
        if (presented)
            model.cancel();
    }

    component SectionTitle: PlainLabel {
        Layout.fillWidth: true
        Layout.topMargin: 4
        font.bold: true
        font.pixelSize: 12
        color: Theme.secondaryText
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component FieldLabel: PlainLabel {
        Layout.preferredWidth: 110
        elide: Text.ElideRight
    }

    contentItem: Loader {
        active: sheet.model !== null

        sourceComponent: ColumnLayout {
            spacing: 14

            PlainLabel {
                objectName: "entrySheetTitle"
                Layout.fillWidth: true
                text: sheet.model.title
                font.bold: true
                font.pixelSize: Theme.titleSize - 4
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Pane {
                Layout.fillWidth: true
                padding: 14

                background: Rectangle {
                    color: Theme.card
                    border.color: Theme.cardBorder
                    radius: 8
                }

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    SectionTitle {
                        Layout.columnSpan: 2
                        text: sheet.model.workSectionTitle
                    }
                    FieldLabel {
                        text: sheet.model.projectLabel
                    }
                    PlainLabel {
                        objectName: "entryProjectName"
                        Layout.fillWidth: true
                        text: sheet.model.projectName
                        elide: Text.ElideRight
                        Accessible.name: sheet.model.projectLabel + ", " + text
                    }
                    FieldLabel {
                        text: sheet.model.taskLabel
                    }
                    PlainLabel {
                        objectName: "entryTaskName"
                        Layout.fillWidth: true
                        text: sheet.model.taskName
                        elide: Text.ElideRight
                        Accessible.name: sheet.model.taskLabel + ", " + text
                    }

                    SectionTitle {
                        Layout.columnSpan: 2
                        Layout.topMargin: 10
                        text: sheet.model.correctionSectionTitle
                    }
                    FieldLabel {
                        text: sheet.model.durationLabel
                    }
                    RowLayout {
                        spacing: 6

                        AppButton {
                            objectName: "durationStepDownButton"
                            text: "\u2212"
                            implicitWidth: 40
                            enabled: sheet.model.canStepDown
                            Accessible.name: sheet.model.stepDownAccessibleName
                            onTriggered: sheet.model.stepDown()
                        }
                        PlainLabel {
                            objectName: "durationText"
                            Layout.minimumWidth: 70
                            horizontalAlignment: Text.AlignHCenter
                            text: sheet.model.durationText
                            font: Theme.clockFont
                            Accessible.name: sheet.model.durationLabel + ", " + text
                        }
                        AppButton {
                            objectName: "durationStepUpButton"
                            text: "+"
                            implicitWidth: 40
                            enabled: sheet.model.canStepUp
                            Accessible.name: sheet.model.stepUpAccessibleName
                            onTriggered: sheet.model.stepUp()
                        }
                    }
                    FieldLabel {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 6
                        text: sheet.model.shortNoteLabel
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        // Two lines at least, five at most; longer notes scroll.
                        Layout.preferredHeight: Math.max(2 * noteMetrics.lineSpacing, Math.min(5 * noteMetrics.lineSpacing, noteField.contentHeight)) + noteField.topPadding + noteField.bottomPadding

                        // A bordered field, so the note reads as editable on either shade.
                        background: Rectangle {
                            color: Theme.desktop.base
                            border.color: noteField.activeFocus ? Theme.accent : Qt.rgba(Theme.desktop.windowText.r, Theme.desktop.windowText.g, Theme.desktop.windowText.b, 0.3)
                            radius: 6
                        }

                        FontMetrics {
                            id: noteMetrics

                            font: noteField.font
                        }
                        TextArea {
                            id: noteField

                            objectName: "entryNoteField"
                            text: sheet.model.notes
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            focus: true
                            padding: 8
                            Accessible.name: sheet.model.shortNoteLabel
                            onTextChanged: {
                                if (text !== sheet.model.notes)
                                    sheet.model.notes = text;
                            }
                        }
                    }
                    FieldLabel {
                        text: sheet.model.billableLabel
                    }
                    Switch {
                        objectName: "entryBillableSwitch"
                        checked: sheet.model.billable
                        Accessible.name: sheet.model.billableLabel
                        onToggled: sheet.model.billable = checked
                    }
                }
            }
            PlainLabel {
                objectName: "entrySheetHint"
                Layout.fillWidth: true
                text: sheet.model.hint
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                AppButton {
                    objectName: "entryOpenAdvancedButton"
                    text: sheet.model.openAdvancedEditorTitle
                    onTriggered: sheet.model.openAdvancedEditor()
                }
                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "entryCancelButton"
                    text: sheet.model.cancelTitle
                    onTriggered: sheet.model.cancel()
                }
                AppButton {
                    objectName: "entrySaveButton"
                    text: sheet.model.saveTitle
                    highlighted: true
                    enabled: sheet.model.canSave
                    onTriggered: sheet.model.save()
                }
            }
        }
    }
}
