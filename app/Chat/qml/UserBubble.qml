import QtQuick
import Korvanta.Look

// A turn the user sent: a blue bubble at the trailing side, its icon and image references as
// pills, and a caption naming referenced icons the text does not.
Item {
    id: view
    required property string bubble
    required property string caption
    property var chat: null

    readonly property real widest: Math.max(0, width - 40)

    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.right: parent.right
        spacing: 4

        Item {
            id: shape
            anchors.right: parent.right
            width: body.width + 24
            height: body.height + 16

            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Theme.blue
            }
            // The bottom trailing corner is the sharper one.
            Rectangle {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 16
                height: 16
                radius: 5
                color: Theme.blue
            }
            ReadOnlyText {
                id: body
                x: 12
                y: 8
                chat: view.chat
                width: Math.min(implicitWidth, view.widest - 24)
                textFormat: TextEdit.RichText
                text: view.bubble
                color: "white"
                selectionColor: Theme.at("white", 0.35)
                selectedTextColor: "white"
            }
        }
        RoleText {
            id: captionText
            anchors.right: parent.right
            visible: view.caption.length > 0
            width: Math.min(implicitWidth + 4, view.widest)
            rightPadding: 4
            role: TextRole.small
            color: Theme.textQuaternary
            text: view.caption
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight

            HoverHandler { id: captionHover }
            HelpTip {
                visible: captionHover.hovered
                text: view.caption
            }
        }
    }
}
