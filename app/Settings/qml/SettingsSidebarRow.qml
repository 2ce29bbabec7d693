import QtQuick
import Korvanta.Look

// One entry of the settings sidebar: the page's tile and title on a plate that shows the
// selection, or a faint tint while the pointer is over it.
Item {
    id: entry
    property string pane
    property string title
    property string symbol
    property color tint
    property bool selected: false
    signal activated()
    readonly property bool hovering: hover.hovered

    width: parent ? parent.width : implicitWidth
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: selected
    // Tab reaches the row; Space and Return choose its page. The focus ring follows the plate.
    activeFocusOnTab: true
    readonly property real focusRingRadius: 8
    Keys.onSpacePressed: entry.activated()
    Keys.onReturnPressed: entry.activated()
    Keys.onEnterPressed: entry.activated()

    Rectangle {
        objectName: "plate"
        anchors.fill: parent
        radius: 8
        color: entry.selected ? Theme.fill : (entry.hovering ? Qt.rgba(1, 1, 1, 0.035) : "transparent")
    }
    Row {
        x: 7
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        SettingsTile {
            anchors.verticalCenter: parent.verticalCenter
            symbol: entry.symbol
            tint: entry.tint
            side: 20
        }
        RoleText {
            anchors.verticalCenter: parent.verticalCenter
            width: entry.width - 14 - 20 - 9
            role: TextRole.label
            color: entry.selected ? Theme.textPrimary : Theme.textSecondary
            maximumLineCount: 1
            text: entry.title
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: entry.activated() }
}
