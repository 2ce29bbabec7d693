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
    // A mini activity indicator 6 before the label, while the button's work runs.
    property bool busy: false

    readonly property real resolvedPadding: Styles.capsulePadding(buttonHeight, givenPadding)

    implicitWidth: content.implicitWidth + 2 * resolvedPadding
    implicitHeight: buttonHeight
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.5

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            ActivityIndicator {
                objectName: "buttonIndicator"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.busy
                size: 10
                color: label.color
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: Theme.fontOf(control.fontSize, Font.Medium, -0.2)
                color: Styles.capsuleLabel(control.primary, control.destructive)
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Styles.capsuleFill(control.primary, control.destructive, control.pressed, control.hovered)
    }
}
