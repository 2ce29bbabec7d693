import QtQuick
import Korvanta.Look

// The block at the top of a settings page: an icon, a title and a detail that wraps.
Item {
    id: header
    property string title
    property string detail
    // The icon view.
    default property alias icon: iconSlot.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(iconSlot.height, texts.implicitHeight) + 22

    SettingsCard {}
    Item {
        id: iconSlot
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Column {
        id: texts
        x: iconSlot.x + iconSlot.width + 12
        width: header.width - x - 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        RoleText {
            width: parent.width
            role: TextRole.heading
            text: header.title
        }
        RoleText {
            width: parent.width
            role: TextRole.small
            color: Theme.textTertiary
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: header.detail
        }
    }
}
