import QtQuick
import Korvanta.Look

// A round glass button, 28 across, drawn with the glass segment style; `help` is its tooltip,
// in the kit's style.
Item {
    id: button
    property string symbol
    property real glyphSize: 14
    property bool active: false
    property string help
    // While set, the tooltip stays away (the button's own menu is open below it).
    property bool tipHeld: false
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
        HelpTip {
            objectName: "glassButtonTip"
            visible: segment.hovered && button.help.length > 0 && !button.tipHeld
            text: button.help
        }
    }
}
