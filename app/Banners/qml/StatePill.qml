import QtQuick
import Korvanta.Look

// The capsule of a running state (a spinner) or a finished one (a green checkmark) with its
// label, 24 high, as wide as its content.
Rectangle {
    id: pill
    property string label
    property bool done: false

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 24
    radius: height / 2
    color: done ? Theme.greenFill : Theme.fill
    Behavior on color { ColorAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5

        Item {
            width: pill.done ? mark.width : spinner.width
            height: 12
            anchors.verticalCenter: parent.verticalCenter
            Symbol {
                id: mark
                objectName: "pillCheckmark"
                anchors.centerIn: parent
                name: "checkmark"
                size: 10
                color: Theme.greenText
                scale: pill.done ? 1 : 0.00001
                opacity: pill.done ? 1 : 0
                visible: opacity > 0
                Behavior on scale { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
                Behavior on opacity { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
            }
            ActivityIndicator {
                id: spinner
                objectName: "pillSpinner"
                anchors.centerIn: parent
                size: 10
                color: Theme.textSecondary
                opacity: pill.done ? 0 : 1
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: Motion.duration(0.25); easing: Motion.easeOut() } }
            }
        }
        CrossFadeText {
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            text: pill.label
            font: Theme.fontOf(11.5, Font.Medium, -0.2)
            color: pill.done ? Theme.greenText : Theme.textSecondary
        }
    }
}
