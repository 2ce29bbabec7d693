import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// A control's help text, shown as plain text after the pointer rests on it: the text may be a
// path or a title from outside.
ToolTip {
    id: tip
    delay: 700
    padding: 6
    contentItem: RoleText {
        role: TextRole.small
        text: tip.text
        color: Theme.textPrimary
        elide: Text.ElideNone
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 6
        color: Theme.elevated
        border.width: 1
        border.color: Theme.ring
    }
}
