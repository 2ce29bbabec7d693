import QtQuick
import Korvanta.Look

// One line of small print under a popover row, wrapping as far as it needs.
RoleText {
    role: TextRole.small
    color: Theme.textTertiary
    wrapMode: Text.Wrap
    elide: Text.ElideNone
    topPadding: 8
}
