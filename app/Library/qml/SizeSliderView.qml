import QtQuick
import Korvanta.Look
import Korvanta.Library

// The cell-size slider: a track with the blue fill and its knob line, and the size as a
// percentage at the trailing end. A press or drag sets the live size; its end stores it.
Item {
    id: slider
    required property QtObject project

    implicitWidth: 120
    implicitHeight: 20

    SizeSlider {
        id: size
        project: slider.project
        trackWidth: slider.width
    }

    Accessible.role: Accessible.Slider
    Accessible.name: "Size"
    Accessible.description: size.accessibleValue
    Accessible.onIncreaseAction: size.increment()
    Accessible.onDecreaseAction: size.decrement()
    // Tab reaches the slider; the arrow keys step the size while it has the focus.
    activeFocusOnTab: true
    readonly property bool focusTakesArrows: true
    readonly property real focusRingRadius: 6
    Keys.onLeftPressed: size.decrement()
    Keys.onDownPressed: size.decrement()
    Keys.onRightPressed: size.increment()
    Keys.onUpPressed: size.increment()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.08)
    }
    Rectangle {
        objectName: "sizeFill"
        width: size.fillWidth
        height: parent.height
        radius: 6
        color: Theme.blue
        Rectangle {
            x: parent.width - 4 - width
            anchors.verticalCenter: parent.verticalCenter
            width: 2
            height: 10
            radius: 1
            color: "white"
        }
    }
    Text {
        objectName: "sizeText"
        anchors.right: parent.right
        anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font: Theme.digitFont(TextRole.micro)
        color: size.brightText ? Qt.rgba(1, 1, 1, 0.9) : Theme.textTertiary
        text: size.text
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => size.drag(mouse.x)
        onPositionChanged: (mouse) => { if (pressed) size.drag(mouse.x) }
        onReleased: (mouse) => size.release(mouse.x)
        onCanceled: size.release(mouseX)
    }
}
