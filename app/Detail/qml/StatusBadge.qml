import QtQuick
import Korvanta.Look

// The step a running build is at: a working dot and the caption on an elevated capsule, 22 high.
Rectangle {
    id: badge
    property string text

    implicitWidth: row.implicitWidth + 18
    implicitHeight: 22
    radius: height / 2
    color: Theme.elevated
    border.width: 1
    border.color: Theme.ring
    Accessible.ignored: true

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        RunningDot {
            anchors.verticalCenter: parent.verticalCenter
            size: 7
        }
        RoleText {
            objectName: "statusBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.small
            color: Theme.textSecondary
            elide: Text.ElideNone
            text: badge.text
        }
    }
}
