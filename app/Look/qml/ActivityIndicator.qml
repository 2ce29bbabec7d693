import QtQuick
import Korvanta.Look

// An indeterminate activity indicator: eight spokes fading around a circle, turning while it
// shows (still when motion is reduced). `size` 10 is the mini one, 16 the small one.
Item {
    id: indicator
    property real size: 16
    property color color: Theme.textSecondary

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation
    Accessible.name: "Working"

    Item {
        id: wheel
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                width: Math.max(1.5, indicator.size * 0.13)
                height: indicator.size * 0.3
                radius: width / 2
                color: indicator.color
                opacity: 0.2 + 0.8 * index / 7
                x: (indicator.size - width) / 2
                y: 0
                transform: Rotation { origin.x: width / 2; origin.y: indicator.size / 2; angle: index * 45 }
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: indicator.visible && !Motion.reduced
        }
    }
}
