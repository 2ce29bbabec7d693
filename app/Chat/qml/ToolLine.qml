import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// One tool call: its state glyph, name and summary; when it has an input or a result, a
// disclosure that shows them in framed monospaced blocks.
Column {
    id: line
    required property string rowID
    required property string toolName
    required property string summary
    required property string input
    required property string result
    required property string resultTitle
    required property string glyph
    required property color glyphColor
    required property bool expandable
    required property bool expanded
    property var rows: null
    property var chat: null

    spacing: 6

    T.AbstractButton {
        id: header
        objectName: "toolHeader"
        width: line.width - 20
        implicitHeight: headerRow.implicitHeight + 6
        enabled: line.expandable
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: (line.toolName.length > 0 ? line.toolName + " " : "") + line.summary
        onClicked: if (line.rows) line.rows.toggle(line.rowID)

        contentItem: Item {
            Row {
                id: headerRow
                y: 3
                width: header.width
                spacing: 8

                Item {
                    width: 12
                    height: Math.max(glyphIcon.height, nameText.implicitHeight)
                    Symbol {
                        id: glyphIcon
                        anchors.centerIn: parent
                        name: line.glyph
                        size: 10
                        color: line.glyphColor
                        Accessible.ignored: true
                    }
                }
                RoleText {
                    id: nameText
                    visible: line.toolName.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    font: Theme.fontOf(12, Font.Medium, -0.1)
                    color: Theme.textSecondary
                    text: line.toolName
                    elide: Text.ElideNone
                }
                RoleText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, header.width - x - (chevron.visible ? chevron.width + 8 : 0))
                    role: TextRole.small
                    color: Theme.textTertiary
                    text: line.summary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            Symbol {
                id: chevron
                visible: line.expandable
                anchors.right: parent.right
                anchors.verticalCenter: headerRow.verticalCenter
                name: "chevron.right"
                size: 8
                color: Theme.textQuaternary
                rotation: line.expanded ? 90 : 0
                Accessible.ignored: true
            }
        }
        background: Rectangle {
            color: "transparent"
            border.width: header.visualFocus ? 1 : 0
            border.color: Theme.ring
            radius: 4
        }
    }

    Column {
        visible: line.expanded && line.expandable
        width: line.width - 20
        spacing: 8

        ToolBlock {
            visible: line.input.length > 0
            width: parent.width
            title: "Input"
            body: line.input
            chat: line.chat
        }
        ToolBlock {
            visible: line.result.length > 0
            width: parent.width
            title: line.resultTitle
            body: line.result
            chat: line.chat
        }
    }
}
