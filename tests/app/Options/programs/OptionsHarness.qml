import QtQuick
import QtQuick.Window
import Korvanta.Look
import Korvanta.App

// A stand-in for the chat pane's foot: the background task line above a composer box whose
// options button holds the options popover. What the popover asks to open is recorded.
Window {
    id: root
    property QtObject session
    property QtObject images
    property var settingsOpened: []
    readonly property alias popover: popover
    readonly property alias line: line

    width: 380
    height: 860
    color: Theme.ink
    title: "Options"

    BackgroundLine {
        id: line
        objectName: "backgroundLine"
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        session: root.session
    }

    Rectangle {
        id: composer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 84
        radius: 18
        color: Theme.field
        border.width: 1
        border.color: Theme.ring

        RoleText {
            x: 14
            y: 12
            color: Theme.textQuaternary
            text: "Describe the icon…"
        }
        Rectangle {
            id: optionsButton
            objectName: "optionsButton"
            anchors.right: parent.right
            anchors.rightMargin: 46
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: 28
            height: 24
            radius: 12
            color: Theme.fill
            Symbol {
                anchors.centerIn: parent
                name: "slider.horizontal.3"
                size: 13
                color: Theme.textSecondary
            }
            ComposerPopover {
                id: popover
                objectName: "composerPopover"
                session: root.session
                images: root.images
                onOpenSettings: provider => root.settingsOpened = root.settingsOpened.concat([provider])
            }
        }
    }
}
