import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// The settings: four tabs of grouped rows over the settings model, which every change goes through and
// which writes each one at once. Each time the window shows, the model reads the launch-at-login entry
// again and registers the saved shortcuts.
AppWindow {
    id: window

    required property QtObject settingsModel
    readonly property QtObject model: settingsModel

    objectName: "settings"
    title: model.windowTitle
    width: 580
    height: 440
    minimumWidth: 580
    minimumHeight: 440
    maximumWidth: 580
    maximumHeight: 440

    onVisibleChanged: {
        if (visible)
            model.appeared();
    }

    // A titled group of rows.
    component Section: ColumnLayout {
        id: section

        required property string title
        default property alias rows: box.data

        Layout.fillWidth: true
        spacing: 6

        PlainLabel {
            text: section.title
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 24
            radius: 8
            color: Theme.card
            border.color: Theme.cardBorder

            ColumnLayout {
                id: box

                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
            }
        }
    }

    // A caption below a row, secondary or red.
    component Caption: PlainLabel {
        property bool warning: false

        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: warning ? Theme.red : Theme.secondaryText
    }

    // A titled picker that writes what the user chooses.
    component PickerRow: RowLayout {
        id: row

        required property string title
        required property var options
        required property int selected
        property alias pickerName: picker.objectName
        signal chosen(int index)

        Layout.fillWidth: true

        PlainLabel {
            Layout.fillWidth: true
            text: row.title
        }
        ComboBox {
            id: picker

            Layout.preferredWidth: 220
            model: row.options
            currentIndex: row.selected
            Accessible.name: row.title
            onActivated: index => row.chosen(index)
        }
    }

    component Page: ScrollView {
        default property alias content: column.data

        contentWidth: availableWidth

        ColumnLayout {
            id: column

            x: 20
            y: 16
            width: parent.width - 40
            spacing: 18
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs

            objectName: "settingsTabs"
            Layout.fillWidth: true

            Repeater {
                model: window.model.tabs

                TabButton {
                    id: tab

                    required property string title
                    required property string symbolName

                    objectName: "settingsTab:" + title
                    text: title
                    Accessible.name: title

                    contentItem: Row {
                        spacing: 6

                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: tab.symbolName
                            size: 16
                            color: tab.checked ? Theme.accent : Theme.secondaryText
                        }
                        PlainLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.title
                        }
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            // General.
            Page {
                Section {
                    title: window.model.startupSectionTitle

                    AppSwitch {
                        objectName: "launchAtLoginSwitch"
                        Layout.fillWidth: true
                        text: window.model.launchAtLoginTitle
                        value: window.model.launchAtLogin
                        onSwitched: on => window.model.launchAtLogin = on
                    }
                    Caption {
                        text: window.model.launchAtLoginCaption
                    }
                    Caption {
                        objectName: "loginItemError"
                        visible: window.model.hasLoginItemError
                        warning: true
                        text: window.model.loginItemError
                    }
                }
                Section {
                    title: window.model.privacySectionTitle

                    AppSwitch {
                        objectName: "privacyModeSwitch"
                        Layout.fillWidth: true
                        text: window.model.privacyModeTitle
                        value: window.model.privacyMode
                        onSwitched: on => window.model.privacyMode = on
                    }
                    Caption {
                        text: window.model.privacyModeCaption
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                        text: window.model.noMonitoringText
                    }
                    Caption {
                        text: window.model.idleDetectionCaption
                    }
                }
            }

            // Shortcuts.
            Page {
                Section {
                    title: window.model.shortcutsSectionTitle

                    PickerRow {
                        pickerName: "startShortcutPicker"
                        title: window.model.startShortcutTitle
                        options: window.model.shortcutOptions
                        selected: window.model.startShortcutIndex
                        onChosen: index => window.model.startShortcutIndex = index
                    }
                    PickerRow {
                        pickerName: "stopShortcutPicker"
                        title: window.model.stopShortcutTitle
                        options: window.model.shortcutOptions
                        selected: window.model.stopShortcutIndex
                        onChosen: index => window.model.stopShortcutIndex = index
                    }
                    Caption {
                        text: window.model.shortcutsCaption
                    }
                    Caption {
                        objectName: "shortcutMessage"
                        visible: window.model.hasShortcutMessage
                        warning: true
                        text: window.model.shortcutMessage
                    }
                }
            }

            // Panel.
            Page {
                Section {
                    title: window.model.panelSectionTitle

                    PickerRow {
                        pickerName: "displayModePicker"
                        title: window.model.displayModeTitle
                        options: window.model.displayModeOptions
                        selected: window.model.displayModeIndex
                        onChosen: index => window.model.displayModeIndex = index
                    }
                    AppSwitch {
                        objectName: "showDailyTotalSwitch"
                        Layout.fillWidth: true
                        text: window.model.showDailyTotalTitle
                        value: window.model.showDailyTotal
                        onSwitched: on => window.model.showDailyTotal = on
                    }
                    Caption {
                        text: window.model.panelCaption
                    }
                }
            }

            // Account.
            Page {
                Section {
                    title: window.model.accountSectionTitle

                    RowLayout {
                        Layout.fillWidth: true
                        visible: window.model.isSignedIn

                        PlainLabel {
                            text: window.model.signedInAsTitle
                        }
                        PlainLabel {
                            objectName: "signedInEmail"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideMiddle
                            text: window.model.signedInEmail
                            color: Theme.secondaryText
                            Accessible.name: window.model.signedInAsTitle + " " + text
                        }
                    }
                    RowLayout {
                        spacing: 8

                        AppButton {
                            objectName: "openAccountButton"
                            text: window.model.openAccountTitle
                            onTriggered: window.model.openAccount()
                        }
                        AppButton {
                            objectName: "signOutButton"
                            text: window.model.signOutTitle
                            palette.button: Theme.destructive
                            palette.buttonText: "#FFFFFF"
                            onTriggered: window.model.signOut()
                        }
                    }
                }
                Section {
                    title: window.model.scopeSectionTitle

                    PlainLabel {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                        text: window.model.scopeText
                    }
                    AppButton {
                        objectName: "openFullButton"
                        text: window.model.openFullTitle
                        onTriggered: window.model.openFull()
                    }
                }
            }
        }
    }
}
