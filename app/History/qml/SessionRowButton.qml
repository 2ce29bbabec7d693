import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// The clickable body of a session list row: the label with 10 points of room on every edge over
// a rounded fill that lightens while the pointer is over it. The whole rectangle takes clicks and
// hovering; hiding the list clears the hover. One accessible button named after its texts.
// `menuAsked` reports a right click at a point of the row, `menuKeyed` Shift+F10 or the Menu
// key on it (a row with a menu handles them).
T.AbstractButton {
    id: button
    // The list is on screen.
    property bool shown: true
    property string help
    property string accessibleText
    // The label's content.
    default property alias content: label.data
    signal menuAsked(real x, real y)
    signal menuKeyed()
    // The row has a menu: Shift+F10 and the Menu key go to it.
    property bool hasMenu: false

    implicitWidth: parent ? parent.width : 0
    implicitHeight: label.childrenRect.height + 20
    hoverEnabled: true
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: accessibleText
    Accessible.description: help

    // A list hidden under the pointer shows no highlight when it comes back.
    readonly property bool hovering: hovered && shown

    background: Rectangle {
        radius: 10
        color: button.hovering || button.visualFocus ? Qt.rgba(1, 1, 1, 0.035) : "transparent"
    }
    contentItem: Item {
        Item {
            id: label
            x: 10
            y: 10
            width: parent.width - 20
            height: childrenRect.height
        }
    }

    Keys.onPressed: (event) => {
        if (button.hasMenu && MenuKeys.opensMenu(event.key, event.modifiers)) {
            button.menuKeyed()
            event.accepted = true
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => button.menuAsked(point.position.x, point.position.y)
    }
    HelpTip {
        visible: button.hovering && button.help.length > 0
        text: button.help
    }
}
