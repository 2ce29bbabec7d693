import QtQuick
import Korvanta.Look

// The third page: one prompt, four different draws, and why.
StepPage {
    id: pageRoot
    objectName: "resultsStep"

    // The prompt, as a sent chat bubble.
    Item {
        id: bubble
        width: prompt.implicitWidth + 24
        height: prompt.implicitHeight + 16
        anchors.horizontalCenter: parent.horizontalCenter
        Entrance { page: pageRoot; style: "sent"; order: 0 }
        Rectangle { anchors.fill: parent; radius: 16; color: Theme.blue }
        // The tail's corner: small at the bottom right.
        Rectangle {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 16
            height: 16
            radius: 5
            color: Theme.blue
        }
        RoleText {
            id: prompt
            anchors.centerIn: parent
            role: TextRole.body
            color: "white"
            text: "A dark tile lit along its edge"
        }
    }
    Gap { height: 18 }
    Row {
        objectName: "drawTiles"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16
        Accessible.role: Accessible.StaticText
        Accessible.name: "Four different icons drawn from that one prompt"
        Repeater {
            model: ["corona-tile", "edge-lit-tile", "rim-squircle", "inner-light-tile"]
            Column {
                id: tile
                required property int index
                required property string modelData
                spacing: 8
                Accessible.ignored: true
                Entrance { page: pageRoot; style: "pop"; order: 0; item: tile.index + 1 }
                ConceptArt { name: tile.modelData; size: 92 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Draw " + (tile.index + 1)
                    textFormat: Text.PlainText
                    font: Theme.fontOf(12, Font.Normal, -0.1)
                    color: Theme.textQuaternary
                }
            }
        }
    }
    Gap { height: 30 }
    StepTitle {
        text: "Every render is a new draw"
        size: 22
        Entrance { page: pageRoot; style: "fade"; order: 3 }
    }
    Gap { height: 8 }
    StepText {
        width: 460
        size: 13.5
        text: "Korvanta draws with AI image models. The same prompt gives a different icon each time, and some draws miss. Render a few, keep the ones you like and refine from there."
        Entrance { page: pageRoot; style: "fade"; order: 4 }
    }
    Gap { height: 18 }
    StepNote {
        text: "Images count toward your ChatGPT plan or your API key's limits."
        Entrance { page: pageRoot; style: "fade"; order: 5 }
    }
}
