import QtQuick
import Korvanta.Look

// A past session: its chat's picture and title, the session's title (or why it is gone) and when
// it last changed. A click reopens it; a gone one is left to the project to explain.
SessionRowButton {
    id: row
    required property QtObject list
    required property int index
    required property bool iconChat
    required property color setColor
    required property string chatTitle
    required property bool gone
    required property string sessionTitle
    required property string goneLine
    required property string timeLine
    readonly property bool highlighted: hovering && !gone

    accessibleText: chatTitle + ", " + (gone ? goneLine : sessionTitle + ", " + timeLine)
    onClicked: list.activate(index)

    Row {
        spacing: 10
        width: parent.width
        ChatThumb {
            list: row.list
            row: row.index
            iconChat: row.iconChat
            setColor: row.setColor
            side: 36
            opacity: row.highlighted ? 1 : 0.5
        }
        Column {
            width: parent.width - 46
            spacing: 3
            RoleText {
                width: parent.width
                role: TextRole.label
                text: row.chatTitle
                color: row.highlighted ? Theme.textPrimary : Theme.textSecondary
            }
            Row {
                visible: row.gone
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.circle"
                    size: 10.5
                    color: Theme.failText
                }
                RoleText {
                    anchors.verticalCenter: parent.verticalCenter
                    role: TextRole.small
                    text: row.goneLine
                    color: Theme.failText
                    elide: Text.ElideNone
                }
            }
            RoleText {
                visible: !row.gone
                width: parent.width
                role: TextRole.small
                text: row.sessionTitle
                color: row.highlighted ? Theme.textTertiary : Theme.textQuaternary
                maximumLineCount: 1
            }
            Text {
                visible: row.timeLine.length > 0
                width: parent.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.fontOf(11, Font.Normal, 0)
                color: Theme.textQuaternary
                text: row.timeLine
            }
        }
    }
}
