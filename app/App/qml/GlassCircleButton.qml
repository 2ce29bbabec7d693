import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// A round glass button, 28 across, drawn with the glass segment style; `help` is its tooltip.
Item {
    id: button
    property string symbol
    property real glyphSize: 14
    property bool active: false
    property string help
    signal activated()

    width: 28
    height: 28

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: Theme.ring
    }
    GlassSegmentButton {
        id: segment
        objectName: "glassButton"
        anchors.fill: parent
        frameWidth: 28
        frameHeight: 28
        symbol: button.symbol
        symbolSize: button.glyphSize
        active: button.active
        onClicked: button.activated()
        ToolTip.text: button.help
        ToolTip.visible: hovered && button.help.length > 0
        ToolTip.delay: 600
    }
}
