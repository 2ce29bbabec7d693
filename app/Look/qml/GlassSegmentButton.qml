import QtQuick
import Korvanta.Look

// A segment of a glass switch (the glass segment style). The label is `symbol` or `text`.
GlyphButton {
    id: control

    frameWidth: 28
    frameHeight: 28
    // The focus ring follows the round plate.
    property real focusRingRadius: height / 2
    textRole: TextRole.caption
    foreground: Styles.segmentForeground(active, enabled, hovered)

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
