import QtQuick
import Korvanta.Look

// A chat working now: its picture, title, status with the clock since it started, and the last
// prompt. A click shows the chat; its menu stops the turn.
SessionRowButton {
    id: row
    required property QtObject list
    required property int index
    required property string rowKey
    required property bool iconChat
    required property color setColor
    required property string chatTitle
    required property bool asking
    required property string status
    required property double since
    required property string lastPrompt
    // Counts the clock's seconds while the list is shown.
    property double tick: 0

    accessibleText: chatTitle + ", " + (asking ? "Waiting for your answer" : status)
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
        }
        Column {
            width: parent.width - 46
            spacing: 3
            RoleText {
                width: parent.width
                role: TextRole.label
                text: row.chatTitle
                color: Theme.textPrimary
            }
            Row {
                objectName: "status"
                spacing: 6
                height: 16
                Rectangle {
                    visible: row.asking
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.amber
                }
                RunningDot {
                    visible: !row.asking
                    anchors.verticalCenter: parent.verticalCenter
                    size: 7
                }
                RoleText {
                    anchors.verticalCenter: parent.verticalCenter
                    role: TextRole.small
                    text: row.asking ? "Waiting for your answer" : row.status
                    color: row.asking ? Theme.amber : Theme.textTertiary
                    elide: Text.ElideNone
                }
                Text {
                    objectName: "clock"
                    visible: row.since >= 0
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    font: Theme.digitFont(TextRole.small)
                    color: Theme.textQuaternary
                    text: row.list.shown ? row.list.clockText(row.since, row.tick)
                                         : row.list.clockText(row.since, row.since)
                }
            }
            RoleText {
                visible: row.lastPrompt.length > 0
                width: parent.width
                role: TextRole.small
                text: row.lastPrompt
                color: Theme.textQuaternary
                maximumLineCount: 1
            }
        }
    }

    // The clock ticks once a second, only while the list is shown.
    Timer {
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: row.list.shown && row.since >= 0
        onTriggered: row.tick = row.list.now()
    }

    // The menu stops the chat of the row it was opened on, found by its key when chosen; opened
    // where the click fell, or at the row from the keyboard.
    hasMenu: true
    function fillMenu() {
        const key = row.rowKey
        menuContent.clear()
        menuContent.addSection(null, [
            { title: "Stop", enabled: row.list.canStopKey(key), run: () => row.list.stopKey(key) }
        ])
    }
    onMenuAsked: (x, y) => {
        fillMenu()
        menu.popup(row, x, y)
    }
    onMenuKeyed: {
        fillMenu()
        menu.popupByKeys(row)
    }
    MenuContent { id: menuContent }
    KitMenu {
        id: menu
        objectName: "runningChatMenu"
        content: menuContent
    }
}
