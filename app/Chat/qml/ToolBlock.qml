import QtQuick
import Korvanta.Look

// A framed block of a tool line: a small title over monospaced text shown as written.
Rectangle {
    id: block
    property string title
    property string body
    property var chat: null

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.field

    Column {
        id: column
        x: 10
        y: 10
        width: block.width - 20
        spacing: 4

        RoleText {
            role: TextRole.micro
            color: Theme.textQuaternary
            text: block.title
        }
        ReadOnlyText {
            width: parent.width
            chat: block.chat
            font: Theme.monoFont(11, Font.Normal)
            color: Theme.textSecondary
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            text: block.body
        }
    }
}
