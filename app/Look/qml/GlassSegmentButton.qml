import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A segment of a glass switch (the glass segment style). The label is `symbol` or `text`.
T.Button {
    id: control
    property real frameWidth: 28
    property real frameHeight: 28
    property bool active: false
    property string symbol
    property real symbolSize: 13
    readonly property color foreground: Styles.segmentForeground(active, enabled, hovered)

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
            role: TextRole.caption
            text: control.text
            color: control.foreground
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: height / 2
            color: Qt.rgba(1, 1, 1, Styles.segmentPlate(control.active, control.enabled, control.pressed, control.hovered))
            Behavior on color {
                ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() }
            }
        }
    }
}
