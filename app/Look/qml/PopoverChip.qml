import QtQuick
import Korvanta.Look

// A selectable chip: optional symbol, then the title; blue when chosen, half opacity when
// disabled.
QuietFillButton {
    id: chip
    property string symbol

    cornerRadius: 9
    rest: 0.08
    implicitHeight: 28
    implicitWidth: content.implicitWidth + 20
    opacity: enabled ? 1 : 0.5
    Accessible.selected: chosen

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                visible: chip.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: chip.symbol
                size: 11.5
                color: chip.labelColor
            }
            RoleText {
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.bodyMedium
                color: chip.labelColor
                text: chip.text
                maximumLineCount: 1
            }
        }
    }
}
