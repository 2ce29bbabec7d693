import QtQuick
import QtQuick.Window
import Korvanta.Look
import Korvanta.App
import Korvanta.Composer

// The composer's field in a window of its own, as the chat pane will hold it: on the canvas
// shade of a 340-pixel pane, in a rounded box with 12 pixels of drop margin around it.
Window {
    id: window
    required property QtObject session
    property string placeholder: "Describe a direction, or ask for changes"
    property bool fieldEnabled: true
    readonly property alias field: field
    readonly property alias margin: margin

    width: 340
    height: 220
    color: Theme.backdrop

    Rectangle {
        anchors.fill: parent
        color: Theme.canvasShade
    }

    ComposerDropArea {
        id: margin
        objectName: "composerMargin"
        controller: field.controller
        x: 0
        width: parent.width
        height: box.height + 24
        anchors.bottom: parent.bottom

        Rectangle {
            id: box
            x: 12
            y: 12
            width: parent.width - 24
            height: 10 + field.height + 8 + 28
            radius: 18
            color: Theme.field
            border.width: 1
            border.color: Theme.ring

            ComposerField {
                id: field
                x: 10
                y: 10
                width: parent.width - 18
                session: window.session
                placeholder: window.placeholder
                isEnabled: window.fieldEnabled
            }

            Rectangle {
                anchors.fill: parent
                radius: 18
                color: Theme.at(Theme.blue, 0.08)
                border.width: 1.5
                border.color: Theme.at(Theme.blue, 0.75)
                visible: margin.hovering || field.controller.dragHover
            }
        }
    }
}
