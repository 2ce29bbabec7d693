import QtQuick
import Korvanta.Look

// The capsule with a requirement's state label: 18 high, 7 of padding each side, in the colours
// of its state (colour tokens of the shared look); never squeezed.
Rectangle {
    id: badge
    property string label
    property string textToken: "textTertiary"
    property string fillToken: "fill"
    property real fillOpacity: 1

    implicitWidth: text.implicitWidth + 14
    implicitHeight: 18
    radius: height / 2
    color: Theme.at(Theme[fillToken], fillOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    RoleText {
        id: text
        objectName: "badgeLabel"
        anchors.centerIn: parent
        role: TextRole.micro
        text: badge.label
        color: Theme[badge.textToken]
        elide: Text.ElideNone
    }
}
