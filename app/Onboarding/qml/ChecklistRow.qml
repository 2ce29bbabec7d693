import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look
import Korvanta.Banners

// One requirement on the walkthrough's checklist: its glyph, title and brief (the probe's
// detail as its tooltip), its state at the end, the commands that fix it and at most one button.
// The checklist's rows decide what shows; the row only draws it and hands a press on.
Item {
    id: row
    required property int index
    required property string requirement
    required property string title
    required property string brief
    required property string detail
    required property string status
    required property string label
    required property var commands
    required property string buttonTitle
    required property bool buttonPrimary
    required property string pillText
    required property string pillColor
    required property string pillFill
    required property real pillFillOpacity
    signal buttonPressed()

    readonly property bool hasCommands: commands.length > 0
    width: 520
    implicitHeight: Math.max(60, column.implicitHeight + (hasCommands ? 24 : 0))
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        objectName: "rowHairline"
        visible: row.index > 0
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    ColumnLayout {
        id: column
        x: 16
        width: row.width - 32
        y: row.hasCommands ? 12 : (row.height - implicitHeight) / 2
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Item {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Image {
                    anchors.centerIn: parent
                    visible: row.requirement === "claude" || row.requirement === "codex"
                    width: 20
                    height: 20
                    source: row.requirement === "claude" ? "qrc:/qt/qml/Korvanta/App/art/Claude.svg"
                            : row.requirement === "codex" ? "qrc:/qt/qml/Korvanta/App/art/Codex.svg" : ""
                    sourceSize: Qt.size(Math.ceil(20 * Screen.devicePixelRatio), Math.ceil(20 * Screen.devicePixelRatio))
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                Symbol {
                    anchors.centerIn: parent
                    visible: !(row.requirement === "claude" || row.requirement === "codex")
                    name: row.requirement === "imageModel" ? "photo"
                          : row.requirement === "tools" ? "apple.terminal" : "square.3.layers.3d"
                    size: 15
                    color: Theme.glyph
                    Accessible.ignored: true
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 8
                spacing: 2
                Text {
                    objectName: "rowTitle"
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.fontOf(13, Font.Medium, -0.15)
                    color: Theme.textPrimary
                }
                Text {
                    id: briefText
                    objectName: "rowBrief"
                    Layout.fillWidth: true
                    text: row.brief
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Theme.fontOf(12, Font.Normal, -0.1)
                    color: Theme.textTertiary
                    HoverHandler { id: briefHover }
                    HelpTip {
                        text: row.detail
                        visible: briefHover.hovered && row.detail.length > 0
                        delay: 600
                    }
                }
            }
            // The state at the end of the line.
            Row {
                objectName: "rowStatus"
                Layout.alignment: Qt.AlignVCenter
                spacing: row.status === "checking" ? 6 : row.status === "ready" ? 5 : 8

                ActivityIndicator {
                    visible: row.status === "checking"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    color: Theme.textTertiary
                }
                Symbol {
                    visible: row.status === "ready"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    size: 15
                    color: Theme.green
                    Accessible.ignored: true
                }
                Text {
                    objectName: "rowLabel"
                    visible: row.status === "checking" || row.status === "ready"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.label
                    textFormat: Text.PlainText
                    font: Theme.fontOf(12.5, Font.Medium, -0.2)
                    color: row.status === "ready" ? Theme.greenText : Theme.textTertiary
                }
                StateBadge {
                    objectName: "rowPill"
                    visible: row.pillText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    label: row.pillText
                    textToken: row.pillColor.length > 0 ? row.pillColor : "textTertiary"
                    fillToken: row.pillFill.length > 0 ? row.pillFill : "fill"
                    fillOpacity: row.pillFillOpacity
                }
                SecondaryButton {
                    objectName: "rowButton"
                    visible: row.buttonTitle.length > 0 && row.status !== "checking"
                    anchors.verticalCenter: parent.verticalCenter
                    primary: row.buttonPrimary
                    buttonHeight: 24
                    fontSize: 11.5
                    text: row.buttonTitle
                    onClicked: row.buttonPressed()
                }
            }
        }
        ColumnLayout {
            visible: row.hasCommands
            Layout.fillWidth: true
            Layout.leftMargin: 36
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
        }
    }
    Behavior on implicitHeight { NumberAnimation { duration: Motion.duration(0.2); easing: Motion.easeOut() } }
}
