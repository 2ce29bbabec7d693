import QtQuick
import Korvanta.Look

// The chat column: on the canvas shade, the project's agent pane for the scope on screen, and a
// one-pixel line along the leading edge drawn by the edge rule.
Item {
    id: pane
    required property QtObject model
    required property QtObject screen
    // The window's commands, through which the pane reaches the application model.
    property QtObject commands: null

    Rectangle {
        anchors.fill: parent
        color: Theme.canvasShade
    }

    AgentPane {
        objectName: "agentPane"
        anchors.fill: parent
        model: pane.model
        app: pane.commands ? pane.commands.app : null
        // While no page shows a chat: the chats at work and the folder's past sessions.
        sessionList: Component { SessionList { objectName: "sessionList" } }
    }

    Rectangle {
        objectName: "chatPaneEdge"
        width: 1
        height: parent.height
        enabled: false
        color: pane.screen.chatEdgeDrawn ? Theme.elevated : "transparent"
    }
}
