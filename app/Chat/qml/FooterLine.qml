import QtQuick
import Korvanta.Look

// The line that closes a turn, in the failure colour when the turn failed; at most two lines.
RoleText {
    id: footer
    required property bool failed

    role: TextRole.small
    font: Theme.digitFont(TextRole.small)
    color: footer.failed ? Theme.failText : Theme.textQuaternary
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
}
