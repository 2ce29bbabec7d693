import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// The capsule button: secondary, `primary` (wins) or `destructive`.
T.Button {
    id: control
    property bool primary: false
    property bool destructive: false
    property real buttonHeight: 28
    property real fontSize: 12
    // The style's `horizontalPadding` (Control keeps that name): a number, or undefined for
    // the style's own choice.
    property var givenPadding: undefined

    readonly property real resolvedPadding: Styles.capsulePadding(buttonHeight, givenPadding)

    implicitWidth: label.implicitWidth + 2 * resolvedPadding
    implicitHeight: buttonHeight
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.5

    contentItem: Item {
        Text {
            id: label
            anchors.centerIn: parent
            text: control.text
            textFormat: Text.PlainText
            font: Theme.fontOf(control.fontSize, Font.Medium, -0.2)
            color: Styles.capsuleLabel(control.primary, control.destructive)
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Styles.capsuleFill(control.primary, control.destructive, control.pressed, control.hovered)
    }
}
