import QtQuick
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Shell

// The small glass control at the content column's bottom-right corner. At rest it shows the
// agents' marks and toggles the chat pane; under the pointer it widens to the left into the
// session menu, a divider and the toggle segment. The toggle segment takes the rest button's
// place and the marks stay where they were, so what the pointer went in over is what a click
// there does: nothing slides under it. A working dot sits on its corner while the page's chat
// works. The frame is as wide as the expanded pill; the pill keeps its right edge.
Item {
    id: root
    required property QtObject project
    readonly property alias model: pillModel
    readonly property alias capsule: capsule
    readonly property alias sessionMenu: sessionSegment

    implicitWidth: pillModel.expandedWidth
    implicitHeight: pillModel.height

    ChatPillModel {
        id: pillModel
        project: root.project
        expanded: hover.hovered
    }

    Rectangle {
        id: capsule
        objectName: "pillCapsule"
        anchors.right: parent.right
        height: pillModel.height
        width: pillModel.expanded ? pillModel.expandedWidth : pillModel.restWidth
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.07)
        border.width: 1
        border.color: Theme.ring
        clip: true
        Behavior on width { NumberAnimation { duration: Motion.duration(0.16); easing: Motion.easeOut() } }

        HoverHandler { id: hover }

        // At rest: one button over the whole pill.
        T.Button {
            id: restButton
            objectName: "pillRestButton"
            visible: !pillModel.expanded
            anchors.fill: parent
            padding: 0
            hoverEnabled: true
            Accessible.name: "Chat"
            onClicked: pillModel.toggle()
            background: Item {}
            contentItem: Item {}
            HelpTip {
                visible: restButton.hovered
                text: "Chat"
            }
        }

        // Expanded: the session segment, a divider and the toggle segment, in a row; the toggle
        // segment keeps the pill's right 62 pixels, where the rest button was.
        T.Button {
            id: toggleSegment
            objectName: "pillToggle"
            visible: pillModel.expanded
            x: capsule.width - 62
            width: 62
            height: pillModel.height
            padding: 0
            hoverEnabled: true
            Accessible.name: pillModel.toggleLabel
            onClicked: pillModel.toggle()
            background: Item {
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, Styles.segmentPlate(pillModel.chatPaneOpen, toggleSegment.enabled,
                                                                toggleSegment.pressed, toggleSegment.hovered))
                    Behavior on color { ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() } }
                }
            }
            contentItem: Item {}
            HelpTip {
                visible: toggleSegment.hovered
                text: pillModel.toggleHelp
            }
        }
        GlassDivider {
            x: capsule.width - 63
            anchors.verticalCenter: parent.verticalCenter
            height: 16
            opacity: pillModel.expanded ? 1 : 0
        }
        SessionMenu {
            id: sessionSegment
            objectName: "sessionSegment"
            visible: pillModel.expanded
            x: capsule.width - 99
            pill: pillModel
            side: pillModel.sessionSide
        }

        // The marks sit in the middle of the pill's right 62 pixels in both layouts: they stay put
        // while the pill widens.
        AgentMarks {
            id: marks
            objectName: "agentMarks"
            x: capsule.width - 62 + (62 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    RunningDot {
        objectName: "pillDot"
        visible: pillModel.chatBusy
        size: 7
        x: root.width - width + 2
        y: -2
    }
}
