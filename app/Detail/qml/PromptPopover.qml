import QtQuick
import Korvanta.Look

// The prompt the icon was drawn from, with a copy button: 420 wide, the text scrolling past 360,
// "No prompt recorded" without one. Laid over the view rather than opened as a popup, so that
// its keys (Escape closes it, P toggles it) go through the window's key handling.
Rectangle {
    id: popover
    required property QtObject copier
    property bool fixed: false

    width: 420
    implicitHeight: column.implicitHeight + 32
    height: implicitHeight
    radius: 10
    color: Theme.elevated
    border.width: 1
    border.color: Theme.ring
    objectName: "promptPopover"
    Accessible.role: Accessible.Dialog
    Accessible.name: "Prompt"

    // The arrow on the bottom edge, pointing at the render.
    Rectangle {
        width: 14
        height: 14
        rotation: 45
        color: Theme.elevated
        border.width: 1
        border.color: Theme.ring
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - height / 2 - 1
        z: -1
    }
    Rectangle {
        // Covers the arrow's inner half, so that only its outline below the edge shows.
        x: 1
        width: parent.width - 2
        y: parent.height - 12
        height: 11
        radius: 0
        color: Theme.elevated
    }

    // Clicks inside stay inside.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: 22
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SectionLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Prompt"
                }
                CountBadge {
                    objectName: "fixedBadge"
                    visible: popover.fixed && popover.copier.hasPrompt
                    anchors.verticalCenter: parent.verticalCenter
                    text: "transparency fixed"
                }
            }
            SecondaryButton {
                objectName: "copyPrompt"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                buttonHeight: 22
                fontSize: 11
                enabled: popover.copier.hasPrompt
                text: popover.copier.copied ? "Copied" : "Copy"
                Accessible.description: "Copy the prompt"
                onClicked: popover.copier.copy()
                HelpTip {
                    visible: parent.hovered
                    text: "Copy the prompt"
                }
            }
        }

        Flickable {
            objectName: "promptScroll"
            visible: popover.copier.hasPrompt
            width: parent.width
            height: Math.min(360, promptText.implicitHeight)
            contentHeight: promptText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: promptText
                objectName: "promptText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.font(TextRole.body)
                color: Theme.textPrimary
                selectionColor: Qt.alpha(Theme.blue, 0.45)
                text: popover.copier.prompt
            }
        }

        RoleText {
            objectName: "noPrompt"
            visible: !popover.copier.hasPrompt
            role: TextRole.small
            color: Theme.textTertiary
            text: "No prompt recorded"
        }
    }
}
