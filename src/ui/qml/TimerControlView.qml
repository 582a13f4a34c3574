import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T

// The compact timer control: the header with the status and today's total, the body for the store's phase
// (sign-in, progress, or the timer, its actions, the search and the work lists), and the footer. The panel
// from the status item and the Timer Command window both show it. Everything shown and every rule comes
// from the model; presses are passed on to it.
Item {
    id: view

    required property QtObject model
    // The model's body (its Body: signIn, progress, ready).
    readonly property bool showsSignIn: model.body === 0
    readonly property bool showsProgress: model.body === 1
    readonly property bool showsReady: model.body === 2
    // The work lists' height: 260 in the panel; a window of its own gives them what it has to spare.
    property real listHeight: 260
    // Everything but the work lists, added up from the rows (not from the whole, which holds the lists).
    readonly property real chromeHeight: header.height + footer.height + 2 * divider.height + (showsReady
                                         ? readyBody.topPadding + timerBlock.height + actionRow.height
                                           + searchField.height + 3 * readyBody.spacing + readyBody.bottomPadding
                                         : showsSignIn ? signInBody.height : progressBody.height)
    // A sheet or the alert is up: the window must not close when its focus moves to one.
    readonly property bool presenting: (noteSheet.item?.visible ?? false) || (alertLoader.item?.visible ?? false)

    implicitWidth: 380
    implicitHeight: layout.implicitHeight

    // The header's clock ticks, and the search runs, only while the view shows in a shown window.
    Binding {
        target: view.model
        property: "visible"
        value: view.visible && Theme.onScreen(view.Window.visibility)
    }

    // How long the progress body's button ignores presses after it appears in place of the sign-in button.
    Binding {
        target: view.model
        property: "doubleClickInterval"
        value: Qt.styleHints.mouseDoubleClickInterval
    }

    Connections {
        function onSearchFocusRequested() {
            if (view.showsReady)
                searchField.forceActiveFocus();
        }

        target: view.model
    }

    // A one-line text that elides rather than overflows.
    component Line: PlainLabel {
        Layout.fillWidth: true
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    // A plain footer button.
    component FooterButton: AppButton {
        flat: true
        horizontalPadding: 8
        verticalPadding: 4
        font.pixelSize: 12
        palette.buttonText: Theme.secondaryText
    }

    // A hairline across the panel.
    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: Theme.cardBorder
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.desktop.window
    }

    // Stacked by positioners, each row as wide as the panel: Qt 6.4's nested layouts pick up a line shown
    // again, or a note's wrapped height, one pass late, and would leave lines over one another.
    Column {
        id: layout

        width: parent.width

        // The header: the status, the elapsed time and today's total.
        RowLayout {
            id: header

            objectName: "panelHeader"
            x: 16
            width: parent.width - 32
            height: implicitHeight + 32
            spacing: Theme.spacing

            AppIcon {
                objectName: "panelStatusSymbol"
                Layout.preferredWidth: 28
                Layout.alignment: Qt.AlignVCenter
                symbol: view.model.statusSymbolName
                size: 24
                color: Theme.colour(view.model.statusColour)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Line {
                    objectName: "panelStatusWord"
                    text: view.model.statusWord
                    font.bold: true
                    Accessible.name: text
                }
                Line {
                    objectName: "panelElapsed"
                    visible: view.model.elapsedText !== ""
                    text: view.model.elapsedText
                    font.family: Theme.clockFont.family
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    Accessible.name: text
                }
                Line {
                    objectName: "panelNoTimer"
                    visible: view.model.elapsedText === ""
                    text: view.model.noTimerHeaderText
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
            }
            ColumnLayout {
                objectName: "panelDailyTotal"
                visible: view.model.showsDailyTotal
                spacing: 2

                PlainLabel {
                    Layout.alignment: Qt.AlignRight
                    text: view.model.dailyTotalTitle
                    font.bold: true
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
                PlainLabel {
                    objectName: "panelDailyTotalText"
                    Layout.alignment: Qt.AlignRight
                    text: view.model.dailyTotalText
                    font.family: Theme.clockFont.family
                    font.pixelSize: 11
                    Accessible.name: view.model.dailyTotalTitle + " " + text
                }
            }
        }

        Divider {
            id: divider
        }

        // Signed out; made while it shows, as is the progress body below.
        Loader {
            id: signInBody

            x: 16
            width: parent.width - 32
            active: view.showsSignIn
            visible: active

            sourceComponent: Column {
                objectName: "panelSignInBody"
                topPadding: 16
                bottomPadding: 16
                spacing: Theme.spacing

                PlainLabel {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: view.model.signInMessage
                    color: Theme.secondaryText
                }
                AppButton {
                    objectName: "panelSignInButton"
                    highlighted: true
                    text: view.model.signInTitle
                    onTriggered: view.model.signIn()
                }
            }
        }

        // Launching or loading; while a sign-in waits for the browser, its page again.
        Loader {
            id: progressBody

            x: 20
            width: parent.width - 40
            active: view.showsProgress
            visible: active

            sourceComponent: Column {
                objectName: "panelProgressBody"
                topPadding: 20
                bottomPadding: 20
                spacing: Theme.spacing

                RowLayout {
                    width: parent.width
                    spacing: 10

                    BusyIndicator {
                        objectName: "panelProgressIndicator"
                        implicitWidth: 24
                        implicitHeight: 24
                        running: view.showsProgress && view.visible && Theme.onScreen(view.Window.visibility)
                    }
                    PlainLabel {
                        objectName: "panelProgress"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: view.model.progressText
                    }
                }
                AppButton {
                    objectName: "panelOpenSignInPageAgainButton"
                    text: view.model.openSignInPageAgainTitle
                    visible: view.model.canOpenSignInPageAgain
                    onTriggered: view.model.openSignInPageAgain()
                }
            }
        }

        // Ready: the timer, the actions, the search and the work.
        Column {
            id: readyBody

            objectName: "panelReadyBody"
            visible: view.showsReady
            x: 16
            width: parent.width - 32
            topPadding: 16
            bottomPadding: 12
            spacing: Theme.spacing

            Column {
                id: timerBlock

                objectName: "panelTimerBlock"
                width: parent.width
                spacing: 3

                PlainLabel {
                    objectName: "panelTimerTitle"
                    width: parent.width
                    visible: view.model.hasRunningTimer
                    text: view.model.timerTitle
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Accessible.name: text
                }
                PlainLabel {
                    objectName: "panelTimerDetail"
                    width: parent.width
                    visible: view.model.hasRunningTimer
                    text: view.model.timerDetail
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
                PlainLabel {
                    objectName: "panelTimerNote"
                    width: parent.width
                    visible: view.model.hasTimerNote
                    text: view.model.timerNote
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
                PlainLabel {
                    objectName: "panelNoTimerText"
                    width: parent.width
                    visible: !view.model.hasRunningTimer
                    text: view.model.noTimerText
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                    font.pixelSize: 11
                }
            }

            RowLayout {
                id: actionRow

                width: parent.width
                spacing: 8

                AppButton {
                    objectName: "panelStartOrSwitchButton"
                    highlighted: true
                    text: view.model.startOrSwitchTitle
                    enabled: view.model.canStartOrSwitch
                    onTriggered: view.model.startOrSwitch()
                }
                AppButton {
                    objectName: "panelEditNoteButton"
                    visible: view.model.hasRunningTimer
                    text: view.model.editNoteTitle
                    enabled: view.model.canEditNote
                    onTriggered: view.model.editNote()
                }
                Item {
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "panelStopButton"
                    visible: view.model.hasRunningTimer
                    text: view.model.stopTitle
                    enabled: view.model.canStop
                    palette.button: Theme.destructive
                    palette.buttonText: "#FFFFFF"
                    onTriggered: view.model.stop()
                }
            }

            TextField {
                id: searchField

                objectName: "panelSearchField"
                width: parent.width
                placeholderText: view.model.searchPlaceholder
                // Masked while privacy mode is on, so a shared screen shows nothing of the search.
                echoMode: view.model.privacyMode ? TextInput.Password : TextInput.Normal
                text: view.model.query
                Accessible.name: view.model.searchPlaceholder
                Accessible.description: view.model.searchAccessibleHint
                onTextEdited: view.model.query = text
            }

            // A steady height, so the panel does not jump as a search narrows the lists.
            ScrollView {
                id: lists

                objectName: "panelWorkLists"
                width: parent.width
                height: view.listHeight
                // Scroll indicators show whenever there is more than fits.
                ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                // Each section's header, then its rows or the line saying it is empty; only the rows in
                // sight are made, so a long list costs the first open nothing.
                ListView {
                    id: workList

                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: view.model.workRows

                    delegate: Item {
                        id: listEntry

                        required property int index
                        required property string kind
                        required property string sectionKey
                        required property string title
                        required property string detail
                        required property string symbolName
                        required property bool rowEnabled
                        required property string identity
                        required property string accessibleName
                        // A section's lines stand 6 apart, the sections further.
                        readonly property real gap: index === 0 ? 0 : kind === "header" ? Theme.spacing : 6

                        width: ListView.view.width
                        height: gap + line.height

                        Loader {
                            id: line

                            y: listEntry.gap
                            width: parent.width
                            sourceComponent: listEntry.kind === "header" ? sectionHeader
                                             : listEntry.kind === "empty" ? emptyLine : workRow
                        }

                        Component {
                            id: sectionHeader

                            PlainLabel {
                                objectName: "panelSectionHeader:" + listEntry.sectionKey
                                text: listEntry.title
                                font.bold: true
                                font.pixelSize: 10
                                color: Theme.secondaryText
                                Accessible.role: Accessible.Heading
                                Accessible.name: listEntry.accessibleName
                            }
                        }

                        Component {
                            id: emptyLine

                            PlainLabel {
                                objectName: "panelSectionEmpty:" + listEntry.sectionKey
                                wrapMode: Text.Wrap
                                color: Theme.secondaryText
                                font.pixelSize: 11
                                text: listEntry.title
                            }
                        }

                        Component {
                            id: workRow

                            ItemDelegate {
                                id: row

                                // What the row shows, for whoever reads it off the row.
                                readonly property string title: listEntry.title
                                readonly property string detail: listEntry.detail

                                objectName: "panelRow:" + listEntry.sectionKey + ":" + listEntry.identity
                                enabled: listEntry.rowEnabled
                                leftPadding: 6
                                rightPadding: 6
                                topPadding: 4
                                bottomPadding: 4
                                Accessible.name: listEntry.accessibleName
                                Accessible.onPressAction: {
                                    if (row.enabled)
                                        view.model.startWork(listEntry.sectionKey, listEntry.identity);
                                }
                                onClicked: view.model.startWork(listEntry.sectionKey, listEntry.identity)

                                background: Rectangle {
                                    radius: 6
                                    color: row.down ? Theme.cardBorder : row.hovered || row.visualFocus
                                                      ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                                      : "transparent"
                                }

                                // Placed by anchors, not layouts: the rows are most of what the panel makes.
                                contentItem: Item {
                                    implicitHeight: Math.max(rowIcon.height, rowTexts.height)

                                    AppIcon {
                                        id: rowIcon

                                        width: 16
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: listEntry.symbolName
                                        size: 14
                                        color: row.enabled ? Theme.accent : Theme.secondaryText
                                    }
                                    Column {
                                        id: rowTexts

                                        x: rowIcon.width + 8
                                        width: parent.width - x
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 1

                                        PlainLabel {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            text: listEntry.title
                                            color: row.enabled ? Theme.desktop.text : Theme.secondaryText
                                        }
                                        PlainLabel {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            text: listEntry.detail
                                            color: Theme.secondaryText
                                            font.pixelSize: 11
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Divider {
        }

        RowLayout {
            id: footer

            x: 12
            width: parent.width - 24
            height: implicitHeight + 12
            spacing: 4

            FooterButton {
                objectName: "panelOpenAppButton"
                text: view.model.openAppTitle
                onTriggered: view.model.openApp()
            }
            FooterButton {
                objectName: "panelSettingsButton"
                text: view.model.settingsTitle
                onTriggered: view.model.openSettings()
            }
            Item {
                Layout.fillWidth: true
            }
            FooterButton {
                objectName: "panelQuitButton"
                text: view.model.quitTitle
                onTriggered: view.model.quit()
            }
        }
    }

    // The running timer's note, made while this view asks for it.
    Loader {
        id: noteSheet

        active: view.model.isEditingNote

        sourceComponent: NoteSheet {
            model: view.model.noteModel
            presented: view.model.isEditingNote
        }
    }

    // The store's alert, made while there is one. Every way it closes clears the store's message.
    Loader {
        id: alertLoader

        // The dialog is open. It is kept until it has closed, so a message cleared elsewhere closes it first.
        property bool dialogOpen: false

        active: view.model.isAlertPresented || dialogOpen

        sourceComponent: Dialog {
            id: alert

            objectName: "panelAlert"
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(340, view.width - 2 * Theme.spacing)
            modal: true
            closePolicy: Popup.CloseOnEscape
            title: view.model.alertTitle
            exit: null
            padding: 20
            topPadding: 8

            T.Overlay.modal: Rectangle {
                color: Qt.rgba(0, 0, 0, 0.35)
            }

            header: PlainLabel {
                text: alert.title
                font.bold: true
                font.pixelSize: 15
                leftPadding: 20
                rightPadding: 20
                topPadding: 18
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }

            function follow() {
                if (view.model.isAlertPresented)
                    open();
                else
                    close();
            }

            Component.onCompleted: follow()
            onAboutToShow: alertLoader.dialogOpen = true
            onClosed: {
                alertLoader.dialogOpen = false;
                view.model.dismissAlert();
            }

            Connections {
                function onAlertChanged() {
                    alert.follow();
                }

                target: view.model
            }

            contentItem: PlainLabel {
                objectName: "panelAlertMessage"
                wrapMode: Text.Wrap
                text: view.model.alertMessage
            }

            footer: DialogButtonBox {
                AppButton {
                    objectName: "panelAlertDismissButton"
                    text: view.model.alertDismissTitle
                    highlighted: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    onTriggered: alert.close()
                }
            }
        }
    }
}
