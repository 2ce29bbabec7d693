import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Pane

// The chat pane's header, 52 high: the chat's title, and a glass capsule with the session menu
// (only with a chat) and the close button. Dragging it moves the window.
Item {
    id: header
    // A PaneHeader over the chat shown.
    required property QtObject model
    // Room left at the trailing end for what the window lays over it (its menu button).
    property real trailingInset: 0
    signal close()

    height: 52

    // The header works as a title bar.
    DragHandler {
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: if (active && header.Window.window) header.Window.window.startSystemMove()
    }

    RoleText {
        id: title
        objectName: "chatTitle"
        x: 16
        width: capsule.x - 8 - x
        anchors.verticalCenter: parent.verticalCenter
        role: TextRole.title
        color: Theme.textSecondary
        elide: Text.ElideMiddle
        text: header.model.title
    }

    Item {
        id: capsule
        objectName: "headerCapsule"
        x: parent.width - 10 - header.trailingInset - width
        anchors.verticalCenter: parent.verticalCenter
        width: row.width
        height: 28

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.06)
            border.width: 1
            border.color: Theme.ring
        }
        Row {
            id: row
            GlassSegmentButton {
                id: sessionButton
                objectName: "sessionMenuButton"
                visible: header.model.hasSession
                frameWidth: 30
                frameHeight: 28
                symbol: "clock.arrow.circlepath"
                symbolSize: 13
                Accessible.name: "Session"
                onClicked: {
                    header.model.openMenu()
                    anchor.pop(menu, 6)
                }
                HelpTip { visible: sessionButton.hovered && !menu.visible; text: "Session" }
                MenuAnchor { id: anchor; item: sessionButton }
            }
            GlassSegmentButton {
                id: closeButton
                objectName: "closeChatButton"
                frameWidth: 30
                frameHeight: 28
                symbol: "xmark"
                symbolSize: 12
                Accessible.name: "Close"
                onClicked: header.close()
                HelpTip { visible: closeButton.hovered; text: "Close" }
            }
        }
        GlassDivider {
            visible: header.model.hasSession
            anchors.centerIn: parent
        }
    }

    KitMenu {
        id: menu
        objectName: "chatSessionMenu"
        content: header.model.menu
        minimumWidth: 220
    }
}
