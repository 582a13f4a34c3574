import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// The day of the selected team: the toolbar, the sidebar (daily total, pinned and recent work, the
// connection), and the detail (a stop waiting for the server, the running timer, today's entries).
// Everything shown and every rule comes from the today model; presses are passed on to it.
Item {
    id: view

    required property QtObject todayModel
    readonly property QtObject model: todayModel

    // The rows' tooltips name projects and tasks: the one shared tooltip draws its text as typed.
    Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText

    // The elapsed time ticks only while this page shows in a shown window.
    Binding {
        target: view.model
        property: "visible"
        value: view.visible && Theme.onScreen(view.Window.visibility)
    }

    // A card: the content stretched to the width, with padding on every edge.
    component Card: Rectangle {
        default property alias content: column.data

        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 32
        radius: 12
        color: Theme.card
        border.color: Theme.cardBorder

        ColumnLayout {
            id: column

            x: 16
            y: 16
            width: parent.width - 32
            spacing: Theme.spacing
        }
    }

    // A one-line text that elides rather than overflows.
    component Line: PlainLabel {
        Layout.fillWidth: true
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    // A sidebar work row: starts its work.
    component WorkRow: ItemDelegate {
        id: row

        required property string identity
        required property string projectName
        required property string taskName
        required property string helpText
        signal started(string identity)

        enabled: view.model.canStartWork
        leftPadding: 14
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        Accessible.name: helpText
        ToolTip.text: helpText
        ToolTip.visible: hovered
        ToolTip.delay: 600
        Accessible.onPressAction: {
            if (row.enabled)
                row.started(row.identity);
        }
        onClicked: started(identity)

        background: Rectangle {
            color: row.down ? Theme.cardBorder : row.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                                        Theme.accent.b, 0.12) : "transparent"
        }

        contentItem: ColumnLayout {
            spacing: 2

            Line {
                text: row.projectName
            }
            Line {
                text: row.taskName
                color: Theme.secondaryText
                font.pixelSize: 11
            }
        }
    }

    // One sidebar section of work.
    component WorkSection: ColumnLayout {
        id: section

        required property QtObject list
        required property string prefix
        signal started(string identity)

        Layout.fillWidth: true
        spacing: 2

        PlainLabel {
            Layout.leftMargin: 14
            Layout.topMargin: 10
            text: section.list.title
            font.bold: true
            font.pixelSize: 11
            color: Theme.secondaryText
            Accessible.role: Accessible.Heading
        }
        PlainLabel {
            objectName: section.prefix + "Empty"
            Layout.leftMargin: 14
            visible: section.list.count === 0
            text: section.list.emptyText
            color: Theme.secondaryText
        }
        // The rows sit in a positioner of their own, not in the layout: when a list changes during a
        // layout pass (another team's day arriving), Qt's layouts would still measure a row the repeater
        // has already destroyed.
        Column {
            id: rows

            Layout.fillWidth: true
            spacing: section.spacing

            Repeater {
                model: section.list

                WorkRow {
                    objectName: section.prefix + "-" + identity
                    width: rows.width
                    onStarted: identity => section.started(identity)
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The toolbar.
        RowLayout {
            objectName: "toolbar"
            Layout.fillWidth: true
            Accessible.role: Accessible.ToolBar
            Accessible.name: view.model.toolbarAccessibleName
            Layout.margins: 8
            Layout.leftMargin: Theme.spacing
            Layout.rightMargin: Theme.spacing
            spacing: 8

            ComboBox {
                id: teamPicker

                objectName: "teamPicker"
                Layout.preferredWidth: 220
                Layout.minimumWidth: 120
                model: view.model.teams
                textRole: "name"
                valueRole: "teamId"
                currentIndex: view.model.selectedTeamIndex
                Accessible.name: view.model.teamMenuLabel
                ToolTip.text: view.model.teamMenuLabel
                ToolTip.visible: hovered
                ToolTip.delay: 600
                // A long team name elides.
                contentItem: PlainLabel {
                    leftPadding: 6
                    rightPadding: teamPicker.indicator.width + 4
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: teamPicker.displayText
                }
                // The style's own rows would read a team's name as markup.
                delegate: MenuItem {
                    id: teamRow

                    required property string name
                    required property int index

                    width: ListView.view.width
                    highlighted: teamPicker.highlightedIndex === index
                    Accessible.name: name

                    contentItem: PlainLabel {
                        text: teamRow.name
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: teamRow.highlighted ? Theme.accentText : Theme.desktop.text
                    }
                }
                onActivated: index => {
                    view.model.selectTeam(valueAt(index));
                    // The store says which team is selected, whatever was picked.
                    currentIndex = Qt.binding(() => view.model.selectedTeamIndex);
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "startOrSwitchButton"
                text: view.model.startOrSwitchTitle
                highlighted: true
                enabled: view.model.canStartWork
                onTriggered: view.model.startOrSwitch()
            }
            AppButton {
                objectName: "settingsButton"
                text: view.model.settingsTitle
                onTriggered: view.model.openSettings()
            }
            AppButton {
                objectName: "openFullButton"
                text: view.model.openFullTitle
                onTriggered: view.model.openFull()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.cardBorder
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The sidebar.
            Rectangle {
                objectName: "sidebar"
                Layout.fillHeight: true
                Accessible.role: Accessible.Pane
                Accessible.name: view.model.sidebarAccessibleName
                Layout.preferredWidth: Math.max(240, Math.min(280, view.width * 0.3))
                color: Theme.sidebar

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 14
                        Layout.bottomMargin: 4
                        spacing: 4

                        PlainLabel {
                            text: view.model.dailyTotalTitle
                            color: Theme.secondaryText
                            font.pixelSize: 11
                        }
                        PlainLabel {
                            objectName: "dailyTotal"
                            text: view.model.dailyTotalText
                            font.family: Theme.clockFont.family
                            font.pixelSize: 24
                            font.bold: true
                            Accessible.name: view.model.dailyTotalTitle + " " + text
                        }
                        Line {
                            objectName: "dateText"
                            text: view.model.dateText
                            color: Theme.secondaryText
                            font.pixelSize: 11
                        }
                    }

                    ScrollView {
                        id: sidebarScroll

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        contentWidth: availableWidth
                        clip: true

                        ColumnLayout {
                            width: sidebarScroll.availableWidth
                            spacing: 4

                            WorkSection {
                                list: view.model.pinned
                                prefix: "pinned"
                                onStarted: identity => view.model.startPinned(identity)
                            }
                            WorkSection {
                                list: view.model.recent
                                prefix: "recent"
                                onStarted: identity => view.model.startRecent(identity)
                            }
                        }
                    }

                    // The footer: the team and whether what shows is confirmed.
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: footer.implicitHeight + 24
                        color: Theme.cardBorder

                        ColumnLayout {
                            id: footer

                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 6

                            Line {
                                objectName: "teamText"
                                text: view.model.teamText
                                font.pixelSize: 11
                            }
                            Line {
                                objectName: "connectionText"
                                text: view.model.connectionText
                                color: Theme.colour(view.model.connectionColour)
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.cardBorder
            }

            // The detail: one lazily built list whose header holds the banner, the timer and the
            // entries' heading.
            ListView {
                id: detail

                objectName: "entriesList"
                Layout.fillWidth: true
                Accessible.role: Accessible.List
                Accessible.name: view.model.entriesTitle
                Layout.fillHeight: true
                clip: true
                model: view.model.entries
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                readonly property real columnWidth: Math.min(720, width) - 44
                // A banner or card that appears above, or a note that wraps anew, stays in sight when the
                // view was at its top: the list keeps its position when its header grows.
                property bool keepsTop: true

                onContentYChanged: keepsTop = contentY - originY < 1
                onOriginYChanged: {
                    if (keepsTop)
                        positionViewAtBeginning();
                }

                header: Item {
                    width: detail.width
                    implicitHeight: top.implicitHeight + 22 + 10

                    ColumnLayout {
                        id: top

                        x: 22
                        y: 22
                        width: detail.columnWidth
                        spacing: 18

                        // A stop that waits for the server.
                        Rectangle {
                            objectName: "pending-stop-banner"
                            Layout.fillWidth: true
                            visible: view.model.hasPendingStop
                            implicitHeight: banner.implicitHeight + 24
                            radius: 10
                            color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)
                            border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.35)

                            RowLayout {
                                id: banner

                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 12

                                AppIcon {
                                    Layout.alignment: Qt.AlignVCenter
                                    symbol: view.model.bannerSymbol
                                    size: 22
                                    color: Theme.colour(view.model.bannerSymbolColour)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2

                                    PlainLabel {
                                        objectName: "bannerTitle"
                                        Layout.fillWidth: true
                                        wrapMode: Text.Wrap
                                        text: view.model.bannerTitle
                                        font.weight: Font.DemiBold
                                    }
                                    PlainLabel {
                                        objectName: "bannerMessage"
                                        Layout.fillWidth: true
                                        wrapMode: Text.Wrap
                                        text: view.model.bannerMessage
                                        color: Theme.secondaryText
                                        font.pixelSize: 11
                                    }
                                }
                                AppButton {
                                    objectName: "retryButton"
                                    visible: view.model.canRetry
                                    text: view.model.retryTitle
                                    onTriggered: view.model.retryPendingStop()
                                }
                                AppButton {
                                    objectName: "discardButton"
                                    text: view.model.discardTitle
                                    onTriggered: view.model.discardPendingStop()
                                }
                            }
                        }

                        // The running timer.
                        Card {
                            objectName: "running-timer-card"
                            visible: view.model.hasRunningTimer
                            Accessible.name: view.model.runningText

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6

                                Line {
                                    objectName: "timerTeamName"
                                    text: view.model.timerTeamName
                                    color: Theme.colour(view.model.timerTeamColour)
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                                Rectangle {
                                    implicitWidth: 8
                                    implicitHeight: 8
                                    radius: 4
                                    color: Theme.accent
                                }
                                PlainLabel {
                                    text: view.model.runningText
                                    color: Theme.accent
                                    font.pixelSize: 10
                                    font.bold: true
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4

                                Line {
                                    objectName: "timerProjectName"
                                    text: view.model.timerProjectName
                                    font.pixelSize: 20
                                    font.bold: true
                                }
                                Line {
                                    objectName: "timerDetailText"
                                    text: view.model.timerDetailText
                                    color: Theme.secondaryText
                                }
                            }
                            PlainLabel {
                                objectName: "elapsedText"
                                text: view.model.elapsedText
                                font.family: Theme.clockFont.family
                                font.pixelSize: 42
                                font.bold: true
                                Accessible.name: view.model.elapsedAccessibleName
                                Accessible.description: text
                            }
                            PlainLabel {
                                objectName: "timerNote"
                                Layout.fillWidth: true
                                visible: view.model.hasTimerNote
                                text: view.model.timerNote
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8

                                AppButton {
                                    objectName: "editNoteButton"
                                    text: view.model.editNoteTitle
                                    onTriggered: view.model.editNote()
                                }
                                AppButton {
                                    objectName: "switchButton"
                                    text: view.model.switchTitle
                                    enabled: view.model.canChooseWork
                                    onTriggered: view.model.switchWork()
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                                AppButton {
                                    objectName: "stopButton"
                                    text: view.model.stopTitle
                                    enabled: view.model.canStop
                                    palette.button: Theme.destructive
                                    palette.buttonText: "#FFFFFF"
                                    onTriggered: view.model.stopTimer()
                                }
                            }
                        }

                        // No timer.
                        Card {
                            objectName: "no-timer-card"
                            visible: !view.model.hasRunningTimer

                            RowLayout {
                                spacing: 8

                                AppIcon {
                                    symbol: view.model.noTimerSymbol
                                    size: 20
                                }
                                PlainLabel {
                                    text: view.model.noTimerTitle
                                    font.pixelSize: 16
                                    font.bold: true
                                    Accessible.role: Accessible.Heading
                                }
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: view.model.noTimerMessage
                                color: Theme.secondaryText
                            }
                            AppButton {
                                objectName: "chooseWorkButton"
                                text: view.model.chooseWorkTitle
                                highlighted: true
                                enabled: view.model.canChooseWork
                                onTriggered: view.model.chooseWork()
                            }
                        }

                        // The entries' heading, and what shows when there are none.
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 10

                            RowLayout {
                                Layout.fillWidth: true

                                Line {
                                    text: view.model.entriesTitle
                                    font.pixelSize: 16
                                    font.bold: true
                                    Accessible.role: Accessible.Heading
                                }
                                PlainLabel {
                                    objectName: "entryCount"
                                    text: view.model.entryCountText
                                    color: Theme.secondaryText
                                }
                            }
                            Card {
                                objectName: "noEntries"
                                visible: detail.count === 0

                                PlainLabel {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: view.model.noEntriesText
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }

                // An entry: pressing it corrects it, or opens its day on the web.
                delegate: ItemDelegate {
                    id: entry

                    required property var entryId
                    required property string projectName
                    required property string detailText
                    required property string durationText
                    required property string barColour
                    required property string helpText

                    objectName: "entry-" + entryId
                    x: 22
                    width: detail.columnWidth
                    topPadding: 8
                    bottomPadding: 8
                    leftPadding: 10
                    rightPadding: 10
                    Accessible.name: projectName + ", " + durationText
                    Accessible.description: helpText
                    ToolTip.text: helpText
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    Accessible.onPressAction: view.model.pressEntry(entry.entryId)
                    onClicked: view.model.pressEntry(entryId)

                    contentItem: RowLayout {
                        spacing: 10

                        Rectangle {
                            Layout.fillHeight: true
                            implicitWidth: 4
                            radius: 2
                            color: Theme.colour(entry.barColour)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Line {
                                text: entry.projectName
                                font.weight: Font.DemiBold
                            }
                            Line {
                                text: entry.detailText
                                color: Theme.secondaryText
                                font.pixelSize: 11
                            }
                        }
                        PlainLabel {
                            text: entry.durationText
                            font.family: Theme.clockFont.family
                        }
                    }
                }
                footer: Item {
                    implicitHeight: 22
                }
            }
        }
    }
}
