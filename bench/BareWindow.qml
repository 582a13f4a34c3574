import QtQuick

Window {
    width: 920
    height: 680
    visible: true
    title: "Bare Qt Quick"

    Text {
        anchors.centerIn: parent
        text: "Hello"
    }
}
