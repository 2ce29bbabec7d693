import QtQuick
import Korvanta.Look

// "Get a key at {host}" with an arrow, opening the provider's key page.
Item {
    id: control
    property string link
    property QtObject links: null
    readonly property string host: links && link !== "" ? links.host(link) : ""

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.Link
    Accessible.name: label.text
    activeFocusOnTab: true
    Keys.onSpacePressed: if (links) links.open(link)
    Keys.onReturnPressed: if (links) links.open(link)
    Keys.onEnterPressed: if (links) links.open(link)

    Row {
        id: label
        property string text: "Get a key at " + control.host
        spacing: 3
        RoleText {
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.small
            color: hover.hovered ? Theme.textPrimary : Theme.textSecondary
            text: label.text
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.right"
            size: 9
            color: hover.hovered ? Theme.textPrimary : Theme.textSecondary
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: if (control.links) control.links.open(control.link) }
}
