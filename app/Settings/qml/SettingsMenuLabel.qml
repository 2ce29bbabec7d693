import QtQuick
import Korvanta.Look

// The label of a settings pop-up button: its text on one line and the up-and-down chevron.
Row {
    property string text
    spacing: 5
    RoleText {
        anchors.verticalCenter: parent.verticalCenter
        role: TextRole.body
        text: parent.text
    }
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        size: 9
        color: Theme.textTertiary
    }
}
