import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T

// The running timer's note, over its window while `presented`: the main window's while the store
// presents it, a panel's while the panel asked for it. Escape and Cancel close it through the model, and
// so does a successful save.
Dialog {
    id: sheet

    required property QtObject model
    required property bool presented

    objectName: "noteSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent.width - 2 * Theme.spacing)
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

    contentItem: Loader {
        active: sheet.model !== null

        sourceComponent: ColumnLayout {
            spacing: 16

            PlainLabel {
                objectName: "noteSheetTitle"
                Layout.fillWidth: true
                text: sheet.model.title
                font.bold: true
                font.pixelSize: Theme.titleSize - 4
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ScrollView {
                Layout.fillWidth: true
                // Three lines at least, seven at most; longer notes scroll.
                Layout.preferredHeight: Math.max(3 * noteMetrics.lineSpacing, Math.min(7 * noteMetrics.lineSpacing, noteField.contentHeight)) + noteField.topPadding + noteField.bottomPadding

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

                    objectName: "noteField"
                    text: sheet.model.notes
                    placeholderText: sheet.model.notePlaceholder
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    focus: true
                    padding: 8
                    Accessible.name: sheet.model.notePlaceholder
                    onTextChanged: {
                        if (text !== sheet.model.notes)
                            sheet.model.notes = text;
                    }
                }
            }
            PlainLabel {
                objectName: "noteSheetHint"
                Layout.fillWidth: true
                text: sheet.model.hint
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "noteCancelButton"
                    text: sheet.model.cancelTitle
                    onTriggered: sheet.model.cancel()
                }
                AppButton {
                    objectName: "noteSaveButton"
                    text: sheet.model.saveTitle
                    highlighted: true
                    enabled: sheet.model.canSave
                    onTriggered: sheet.model.save()
                }
            }
        }
    }
}
