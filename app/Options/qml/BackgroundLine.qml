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

    // One part of the status, in tabular digits so the ticking clock keeps its width.
    component StatusPart: Text {
        font: Theme.digitFont(TextRole.small)
        textFormat: Text.PlainText
        color: Theme.textQuaternary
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
            StatusPart { text: lineModel.summary; color: Theme.textTertiary }
            StatusPart { visible: lineModel.failed.length > 0; text: " · " }
            StatusPart { visible: lineModel.failed.length > 0; text: lineModel.failed; color: Theme.failText }
            StatusPart { visible: lineModel.stopped.length > 0; text: " · " }
            StatusPart { visible: lineModel.stopped.length > 0; text: lineModel.stopped }
            StatusPart { text: " · " }
            StatusPart { objectName: "lineClock"; text: lineModel.clock }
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
