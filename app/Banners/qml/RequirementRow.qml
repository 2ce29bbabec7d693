import QtQuick
import QtQuick.Layouts
import Korvanta.Look

// One requirement of the sheet: its status glyph, title and state badge, the line on what it is
// for, the probe's detail (selectable), and its fixes: commands to copy, then the link and
// action buttons. The sheet's row model decides colours, which button is primary and which can
// run; the row only draws them and hands a pressed button's fix to `fixPressed`.
Item {
    id: row
    required property int index
    required property string requirement
    required property string title
    required property string purpose
    required property string label
    required property string detail
    required property string glyph
    required property string glyphColor
    required property string badgeText
    required property string badgeFill
    required property real badgeFillOpacity
    required property var commands
    required property var buttons
    signal fixPressed(int fix)

    implicitHeight: column.implicitHeight + 22
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    StatusGlyph {
        objectName: "statusGlyph"
        x: 12
        y: 11
        symbol: row.glyph
        colorToken: row.glyphColor
    }

    ColumnLayout {
        id: column
        x: 12 + 18 + 10
        y: 11
        width: row.width - x - 12
        spacing: 3

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 18
            spacing: 8
            RoleText {
                objectName: "requirementTitle"
                Layout.fillWidth: true
                Layout.rightMargin: 8
                Layout.alignment: Qt.AlignVCenter
                role: TextRole.bodyMedium
                text: row.title
            }
            StateBadge {
                objectName: "stateBadge"
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: implicitWidth
                label: row.label
                textToken: row.badgeText
                fillToken: row.badgeFill
                fillOpacity: row.badgeFillOpacity
            }
        }
        RoleText {
            objectName: "requirementPurpose"
            Layout.fillWidth: true
            role: TextRole.small
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: row.purpose
        }
        TextEdit {
            objectName: "requirementDetail"
            visible: row.detail.length > 0
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.font(TextRole.small)
            color: Theme.textTertiary
            selectionColor: Theme.at(Theme.blue, 0.55)
            selectedTextColor: Theme.textPrimary
            text: row.detail
            Accessible.role: Accessible.StaticText
            Accessible.name: row.detail
        }
        ColumnLayout {
            objectName: "fixBlock"
            visible: row.commands.length > 0 || row.buttons.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 5
            spacing: 6
            Repeater {
                model: row.commands
                CommandField {
                    required property string modelData
                    objectName: "commandField"
                    Layout.fillWidth: true
                    command: modelData
                }
            }
            Row {
                visible: row.buttons.length > 0
                spacing: 6
                Repeater {
                    model: row.buttons
                    SecondaryButton {
                        required property var modelData
                        objectName: "fixButton"
                        primary: modelData.primary
                        enabled: modelData.enabled
                        buttonHeight: 24
                        fontSize: 11.5
                        text: modelData.title
                        onClicked: row.fixPressed(modelData.fix)
                    }
                }
            }
        }
    }
}
