import QtQuick
import Korvanta.Look

// The empty state: "Open a folder", the message under it when there is one, and "Open…".
Rectangle {
    id: view
    property string message
    signal openRequested()

    color: Theme.canvasShade

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, Math.max(heading.implicitWidth, 420))
        spacing: 12
        RoleText {
            id: heading
            objectName: "emptyHeading"
            anchors.horizontalCenter: parent.horizontalCenter
            role: TextRole.heading
            text: "Open a folder"
        }
        RoleText {
            objectName: "emptyMessage"
            visible: view.message.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 420)
            role: TextRole.small
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: view.message
        }
        SecondaryButton {
            objectName: "openButton"
            anchors.horizontalCenter: parent.horizontalCenter
            primary: true
            buttonHeight: 28
            fontSize: 12
            text: "Open…"
            onClicked: view.openRequested()
        }
    }
}
