import QtQuick
import Korvanta.Look

// An archived set's chip: its glyph in the set's colour, the title on one line and the count of
// its icons, on a capsule. `menuAsked` reports a right click at a point of the chip; the chip is
// a Tab stop, and Shift+F10 or the Menu key on it report `menuKeyed`.
Rectangle {
    id: capsule
    required property color setColor
    required property string title
    required property int count
    required property string help
    signal menuAsked(real x, real y)
    signal menuKeyed()

    // A long title ends in an ellipsis; the help shows it whole.
    property real maximumTitleWidth: 240

    implicitWidth: row.implicitWidth + 10 + 12
    implicitHeight: 28
    radius: height / 2
    color: Theme.fill
    Accessible.role: Accessible.Button
    Accessible.name: capsule.title
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (MenuKeys.opensMenu(event.key, event.modifiers)) {
            capsule.menuKeyed()
            event.accepted = true
        }
    }

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7
        SetGlyph {
            anchors.verticalCenter: parent.verticalCenter
            color: capsule.setColor
            size: 13
        }
        RoleText {
            objectName: "setTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, capsule.maximumTitleWidth)
            role: TextRole.label
            color: Theme.textSecondary
            maximumLineCount: 1
            text: capsule.title
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font: Theme.digitFont(TextRole.count)
            color: Theme.textQuaternary
            text: capsule.count
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => capsule.menuAsked(point.position.x, point.position.y)
    }
    HelpTip {
        visible: hover.hovered
        text: capsule.help
    }
}
