import QtQuick
import Korvanta.Look

// A full-width choice row: glyph, title (cut in the middle), and a check mark on the current
// choice. The plate stays quiet whether or not the row is the choice.
QuietFillButton {
    id: row
    // The row is the current choice.
    property bool current: false
    property Component glyph

    chosen: false
    cornerRadius: 10
    rest: 0.06
    implicitHeight: 36
    implicitWidth: 240
    leftPadding: 12
    rightPadding: 12
    Accessible.selected: current

    contentItem: Item {
        Loader {
            id: glyphSlot
            width: 16
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: row.glyph
        }
        RoleText {
            anchors.left: glyphSlot.right
            anchors.leftMargin: 8
            anchors.right: check.visible ? check.left : parent.right
            anchors.rightMargin: check.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.bodyMedium
            color: Theme.textButton
            text: row.text
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        CheckDisc {
            id: check
            visible: row.current
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 14
        }
    }
}
