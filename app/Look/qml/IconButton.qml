import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A glyph button with a hover plate (the icon button style). The label is `symbol` (a symbol
// name) or, without one, `text`.
T.Button {
    id: control
    property real frameWidth: 24
    property real frameHeight: 24
    property bool active: false
    property bool dimmed: false
    property string symbol
    property real symbolSize: 13
    readonly property color foreground: Styles.iconForeground(active, dimmed, enabled, hovered)

    implicitWidth: frameWidth
    implicitHeight: frameHeight
    hoverEnabled: true
    padding: 0

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            visible: control.symbol.length > 0
            name: control.symbol
            size: control.symbolSize
            color: control.foreground
        }
        RoleText {
            anchors.centerIn: parent
            visible: control.symbol.length === 0
            text: control.text
            color: control.foreground
        }
    }
    background: Rectangle {
        radius: Styles.iconRadius(control.frameHeight)
        color: Qt.rgba(1, 1, 1, Styles.iconPlate(control.active, control.enabled, control.pressed, control.hovered))
    }
}
