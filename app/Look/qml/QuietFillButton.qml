import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A button on the quiet plate: blue when `chosen`, else white at `rest`, brighter on hover and
// press. The label is the content item; `labelColor` is the colour it should take.
T.Button {
    id: control
    property bool chosen: false
    property real cornerRadius: 10
    property real rest: 0.06
    readonly property color labelColor: Styles.quietLabel(chosen)

    hoverEnabled: true
    padding: 0

    background: Rectangle {
        radius: control.cornerRadius
        color: Styles.quietFill(control.chosen, control.rest, control.pressed, control.hovered)
        Behavior on color {
            ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() }
        }
    }
}
