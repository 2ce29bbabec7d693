import QtQuick
import Korvanta.Look

// The one-line form of an answered card: per line a glyph, a label and a text cut to one line
// ({symbol, color, label, text, help}); the whole text is the line's tooltip.
Column {
    id: answered
    required property var lines
    property int textElide: Text.ElideRight

    Repeater {
        model: answered.lines
        delegate: Item {
            id: entry
            required property var modelData
            width: answered.width - 20
            height: entryRow.implicitHeight + 6
            Accessible.role: Accessible.StaticText
            Accessible.name: entry.modelData.label + " " + entry.modelData.text

            Row {
                id: entryRow
                y: 3
                width: parent.width
                spacing: 8
                Item {
                    width: 12
                    height: labelText.implicitHeight
                    Symbol {
                        anchors.centerIn: parent
                        name: entry.modelData.symbol
                        size: 10
                        color: entry.modelData.color
                        Accessible.ignored: true
                    }
                }
                RoleText {
                    id: labelText
                    font: Theme.fontOf(12, Font.Medium, -0.1)
                    color: Theme.textSecondary
                    text: entry.modelData.label
                    elide: Text.ElideNone
                    Accessible.ignored: true
                }
                RoleText {
                    anchors.verticalCenter: labelText.verticalCenter
                    width: Math.max(0, entryRow.width - x)
                    role: TextRole.small
                    color: Theme.textTertiary
                    text: entry.modelData.text
                    elide: answered.textElide
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }
            HoverHandler { id: hover }
            HelpTip {
                visible: hover.hovered && entry.modelData.help.length > 0
                text: entry.modelData.help
            }
        }
    }
}
