import QtQuick
import Korvanta.Look
import Korvanta.Options

// The line of the chat's background tasks above the composer: a running dot and the ticking
// status, 30 high; resting the pointer on it for a moment opens the card of every task above
// it, and leaving closes the card. Shows only while the chat lists tasks.
Item {
    id: line
    property QtObject session
    readonly property alias model: lineModel
    readonly property alias card: card

    implicitHeight: lineModel.active ? 30 : 0
    height: implicitHeight
    opacity: lineModel.active ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation { duration: Motion.duration(0.16); easing: Motion.easeOut() }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: lineModel.label
    Accessible.description: lineModel.value

    BackgroundLineModel {
        id: lineModel
        session: line.session
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        RunningDot {
            size: 7
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Row {
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
            Repeater {
                model: lineModel.status
                delegate: Text {
                    required property var modelData
                    font: Theme.digitFont(TextRole.small)
                    textFormat: Text.PlainText
                    text: modelData.text
                    color: modelData.tone === "fail" ? Theme.failText
                         : modelData.tone === "tertiary" ? Theme.textTertiary : Theme.textQuaternary
                }
            }
        }
    }

    MouseArea {
        objectName: "lineHoverArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onContainsMouseChanged: lineModel.hovering = containsMouse
    }

    TaskCard {
        id: card
        objectName: "taskCard"
        x: 10
        width: line.width - 20
        y: -34 - height + line.height
        entries: lineModel.entries
        enabled: false
        opacity: lineModel.cardShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() }
        }
    }
}
