import QtQuick
import Korvanta.Look

// The icon packages the agent built in a turn: per package its name and "Open Package" /
// "Show in File Manager". The chat opens only packages its rows list, checked as a build slot checks
// them, and reports an open that failed.
Rectangle {
    id: card
    required property var packages
    property var chat: null

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.fill
    border.width: 1
    border.color: Theme.ring

    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        Repeater {
            model: card.packages
            delegate: Column {
                id: entry
                required property var modelData
                width: column.width
                spacing: 8

                Row {
                    width: parent.width
                    spacing: 7
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "square.3.layers.3d"
                        size: 18
                        color: Theme.textSecondary
                        Accessible.ignored: true
                    }
                    RoleText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 25
                        role: TextRole.bodyMedium
                        color: Theme.textPrimary
                        text: entry.modelData.name
                        elide: Text.ElideMiddle
                    }
                }
                Row {
                    spacing: 6
                    SecondaryButton {
                        text: "Open Package"
                        primary: true
                        buttonHeight: 22
                        fontSize: 11
                        Accessible.name: text + " " + entry.modelData.name
                        onClicked: if (card.chat) card.chat.openPackage(entry.modelData.path)
                    }
                    SecondaryButton {
                        text: "Show in File Manager"
                        buttonHeight: 22
                        fontSize: 11
                        Accessible.name: text + " " + entry.modelData.name
                        onClicked: if (card.chat) card.chat.revealPackage(entry.modelData.path)
                    }
                }
            }
        }
    }
}
