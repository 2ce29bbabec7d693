import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// The build slot's small capsule button: a label (or a symbol when `square`) in 11 medium,
// 20 high; primary text when selected, secondary under the pointer, tertiary otherwise; a faint
// fill when selected; a slight press. `help` is its tooltip.
T.Button {
    id: control
    property bool selected: false
    property bool square: false
    property string symbol
    property real glyphSize: 10
    property string help

    implicitWidth: square ? 20 : label.implicitWidth + 14
    implicitHeight: 20
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: help.length > 0 && square ? help : text
    Accessible.description: help

    readonly property color ink: selected ? Theme.textPrimary : hovered ? Theme.textSecondary : Theme.textTertiary

    contentItem: Item {
        Text {
            id: label
            visible: !control.square
            anchors.centerIn: parent
            text: control.text
            textFormat: Text.PlainText
            font: Theme.fontOf(11, Font.Medium, -0.1)
            color: control.ink
        }
        Symbol {
            visible: control.square
            anchors.centerIn: parent
            name: control.symbol
            size: control.glyphSize
            color: control.ink
        }
    }
    background: Rectangle {
        radius: height / 2
        color: control.selected ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: Theme.blue
    }
    scale: pressed ? 0.96 : 1
    Behavior on scale {
        NumberAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() }
    }

    HelpTip {
        visible: control.hovered && control.help.length > 0
        text: control.help
    }
}
