import QtQuick
import Korvanta.Look

// A row of the About page that runs `activated` when clicked anywhere on it; its arrow brightens
// while the pointer is over it.
SettingsRow {
    id: aboutRow
    property string value
    property string symbol: "arrow.up.right"
    readonly property bool hovering: hovered
    signal activated()

    clickable: true
    onClicked: activated()

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: aboutRow.activated()

    Row {
        spacing: 8
        SettingsValue {
            visible: aboutRow.value !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: aboutRow.value
        }
        Symbol {
            objectName: "arrow"
            anchors.verticalCenter: parent.verticalCenter
            name: aboutRow.symbol
            size: 11
            color: aboutRow.hovering ? Theme.textPrimary : Theme.textTertiary
            Accessible.ignored: true
        }
    }
}
