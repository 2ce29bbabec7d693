import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// The sidebar's bottom line: the project switcher (swatch, folder name, chevron) that opens the
// project popover above it, and the gear that brings the settings window forward.
Item {
    id: foot
    required property QtObject project
    property QtObject app
    property QtObject commands
    property QtObject registry
    // The project popover is open.
    property bool switching: false
    readonly property bool projectHighlighted: projectButton.hovered || switching
    readonly property alias projectButton: projectButton
    readonly property alias settingsButton: settingsButton
    readonly property alias popover: popover

    implicitHeight: 32

    T.Button {
        id: projectButton
        objectName: "projectButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        height: 32
        // Kept at its natural width: never compressed by the row.
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        hoverEnabled: true
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        Accessible.name: foot.project ? foot.project.name : ""
        onClicked: foot.switching = !foot.switching

        contentItem: Row {
            spacing: 10
            ProjectSwatch {
                anchors.verticalCenter: parent.verticalCenter
                color: foot.project ? foot.project.projectColor : "gray"
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                RoleText {
                    objectName: "projectName"
                    anchors.verticalCenter: parent.verticalCenter
                    role: TextRole.label
                    text: foot.project ? foot.project.name : ""
                    elide: Text.ElideNone
                    maximumLineCount: 1
                    color: foot.projectHighlighted ? Theme.textButton : Theme.textSecondary
                    Behavior on color { ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() } }
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.down"
                    size: 9
                    color: foot.projectHighlighted ? Theme.textSecondary : Theme.textQuaternary
                }
            }
        }
        background: Item {}

        HelpTip {
            visible: projectButton.hovered && !foot.switching
            text: "Switch project"
        }

        Popup {
            id: popover
            objectName: "projectPopover"
            visible: foot.switching
            // Above the button, its left edge on the button's.
            x: 0
            y: -height - 6
            padding: 0
            // It takes the keys while it is open, so Escape closes it as it does every popover.
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: foot.switching = false
            // The keyboard's cursor starts on the open project's row.
            onOpened: contentItem.focusFirst()
            background: Panel { cornerRadius: 12 }
            contentItem: ProjectPopover {
                app: foot.app
                commands: foot.commands
                project: foot.project
                onDismissed: foot.switching = false
            }
        }
    }

    T.Button {
        id: settingsButton
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        hoverEnabled: true
        padding: 0
        Accessible.name: "Settings"
        // The settings window comes forward on the page it showed last.
        onClicked: if (foot.registry) foot.registry.open("settings")
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "gearshape"
                size: 14
                color: settingsButton.hovered ? Theme.textPrimary : Theme.glyph
            }
        }
        background: Item {}
        HelpTip {
            visible: settingsButton.hovered
            text: "Settings (Ctrl+,)"
        }
    }
}
