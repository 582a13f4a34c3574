import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T

// The main window's content: one page per route of the root model, and its alert over every page.
Item {
    id: view

    required property QtObject rootModel
    required property QtObject todayModel

    // Said once where no panel shows the status item: how to get it there.
    Rectangle {
        id: statusItemHint

        objectName: "statusItemHint"
        visible: view.rootModel.showsStatusItemHint
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? hintRow.implicitHeight + 2 * Theme.spacing : 0
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: view.rootModel.statusItemHintText

        RowLayout {
            id: hintRow

            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacing

            PlainLabel {
                objectName: "statusItemHintText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: view.rootModel.statusItemHintText
            }
            AppButton {
                objectName: "statusItemHintDismissButton"
                text: view.rootModel.statusItemHintDismissText
                onTriggered: view.rootModel.dismissStatusItemHint()
            }
        }
    }

    StackLayout {
        objectName: "routes"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: statusItemHint.bottom
        anchors.bottom: parent.bottom
        currentIndex: view.rootModel.route

        // Each page is made while its route shows, the day's once it first shows.
        // Launching, loading, or a sign-in waiting for the browser.
        Loader {
            active: view.rootModel.route === 0

            sourceComponent: Item {
                objectName: "progressPage"

                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: Theme.spacing * 1.5

                    BusyIndicator {
                        objectName: "progressIndicator"
                        Layout.alignment: Qt.AlignHCenter
                        running: parent.visible && Theme.onScreen(view.Window.visibility)
                    }
                    PlainLabel {
                        objectName: "progressText"
                        Layout.alignment: Qt.AlignHCenter
                        text: view.rootModel.progressText
                    }
                    // While a sign-in waits for the browser: its page again, or giving up on it.
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: Theme.spacing
                        spacing: Theme.spacing
                        visible: view.rootModel.canOpenSignInPageAgain || view.rootModel.canCancelSignIn

                        AppButton {
                            objectName: "openSignInPageAgainButton"
                            text: view.rootModel.openSignInPageAgainText
                            visible: view.rootModel.canOpenSignInPageAgain
                            onTriggered: view.rootModel.openSignInPageAgain()
                        }
                        AppButton {
                            objectName: "cancelSignInButton"
                            text: view.rootModel.cancelSignInText
                            visible: view.rootModel.canCancelSignIn
                            onTriggered: view.rootModel.cancelSignIn()
                        }
                    }
                }
            }
        }

        // Signed out.
        Loader {
            active: view.rootModel.route === 1

            sourceComponent: Item {
                objectName: "signInPage"

                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(Theme.textWidth, parent.width - 2 * Theme.pageMargin)
                    spacing: Theme.spacing

                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: Theme.spacing
                        symbol: view.rootModel.signInSymbol
                    }
                    PlainLabel {
                        objectName: "signInTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: view.rootModel.signInTitle
                        font.pixelSize: Theme.titleSize
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    PlainLabel {
                        objectName: "signInSubtitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: view.rootModel.signInSubtitle
                    }
                    AppButton {
                        objectName: "signInButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: Theme.spacing
                        highlighted: true
                        text: view.rootModel.signInButtonText
                        enabled: view.rootModel.canSignIn
                        onTriggered: view.rootModel.signIn()
                    }
                    PlainLabel {
                        objectName: "signInPrivacyNote"
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.spacing * 2
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                        font.pointSize: Qt.application.font.pointSize * 0.9
                        text: view.rootModel.signInPrivacyNote
                    }
                }
            }
        }

        // Signed in, with no team to track time in.
        Loader {
            active: view.rootModel.route === 2

            sourceComponent: Item {
                objectName: "noTeamPage"

                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(Theme.textWidth, parent.width - 2 * Theme.pageMargin)
                    spacing: Theme.spacing

                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: Theme.spacing
                        symbol: view.rootModel.noTeamSymbol
                    }
                    PlainLabel {
                        objectName: "noTeamTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: view.rootModel.noTeamTitle
                        font.pixelSize: Theme.titleSize
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    PlainLabel {
                        objectName: "noTeamDescription"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: view.rootModel.noTeamDescription
                    }
                    AppButton {
                        objectName: "openAccountButton"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: Theme.spacing
                        text: view.rootModel.openAccountText
                        onTriggered: view.rootModel.openAccount()
                    }
                }
            }
        }

        // Ready with a team: the day, made when first shown (not while a launch or a sign-in shows) and
        // kept from then on.
        Loader {
            id: todayLoader

            objectName: "todayPageLoader"
            active: false
            asynchronous: true
            sourceComponent: TodayView {
                objectName: "todayPage"
                todayModel: view.todayModel
            }
        }
    }

    // How long the progress page's buttons ignore presses after they appear in place of the sign-in button.
    Binding {
        target: view.rootModel
        property: "doubleClickInterval"
        value: Qt.styleHints.mouseDoubleClickInterval
    }

    Binding {
        target: todayLoader
        property: "active"
        value: true
        when: view.rootModel.route === 3
        restoreMode: Binding.RestoreNone
    }

    // The store's alert, over every page, made while there is one. Every way it closes clears the store's
    // message; it closes at once, so its text never shows emptied.
    Loader {
        id: alertLoader

        // The dialog is open. It is kept until it has closed, so a message cleared elsewhere closes it first.
        property bool dialogOpen: false

        active: view.rootModel.isAlertPresented || dialogOpen

        sourceComponent: Dialog {
            id: alert

            objectName: "alert"
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(Theme.textWidth, view.width - 2 * Theme.pageMargin)
            modal: true
            closePolicy: Popup.CloseOnEscape
            title: view.rootModel.alertTitle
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
                if (view.rootModel.isAlertPresented)
                    open();
                else
                    close();
            }

            Component.onCompleted: follow()
            onAboutToShow: alertLoader.dialogOpen = true
            onClosed: {
                alertLoader.dialogOpen = false;
                view.rootModel.dismissAlert();
            }

            Connections {
                function onAlertChanged() {
                    alert.follow();
                }

                target: view.rootModel
            }

            contentItem: PlainLabel {
                objectName: "alertMessage"
                wrapMode: Text.Wrap
                text: view.rootModel.alertMessage
            }

            footer: DialogButtonBox {
                padding: 12
                topPadding: 0

                AppButton {
                    objectName: "alertDismissButton"
                    text: view.rootModel.alertDismissText
                    highlighted: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    onTriggered: alert.close()
                }
            }
        }
    }
}
