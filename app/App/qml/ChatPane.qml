import QtQuick
import Korvanta.Look

// The chat column: on the canvas shade, the project's agent pane for the scope on screen, and a
// one-pixel line along the leading edge drawn by the edge rule.
Item {
    id: pane
    required property QtObject model
    required property QtObject screen

    Rectangle {
        anchors.fill: parent
        color: Theme.canvasShade
    }

    // The agent pane goes in here; until it arrives, a quiet title.
    Item {
        objectName: "agentPane"
        anchors.fill: parent
        RoleText {
            x: 16
            y: 18
            role: TextRole.section
            color: Theme.textTertiary
            text: "Chat"
        }
    }

    Rectangle {
        objectName: "chatPaneEdge"
        width: 1
        height: parent.height
        enabled: false
        color: pane.screen.chatEdgeDrawn ? Theme.elevated : "transparent"
    }
}
