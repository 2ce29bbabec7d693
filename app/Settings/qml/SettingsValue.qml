import QtQuick
import Korvanta.Look

// The text at the trailing end of a settings row: at most two lines, cut short at the end of the
// second, aligned to the trailing edge.
RoleText {
    property real maximumWidth: 260
    width: Math.min(implicitWidth, maximumWidth)
    role: TextRole.body
    color: Theme.textSecondary
    horizontalAlignment: Text.AlignRight
    wrapMode: Text.WordWrap
    maximumLineCount: 2
    elide: Text.ElideRight
}
