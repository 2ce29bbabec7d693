import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A quiet text button of the walkthrough's footer: secondary text that brightens under the
// pointer, with a mini activity indicator while `busy`.
T.AbstractButton {
    id: link
    property real fontSize: 12.5
    property bool busy: false

    implicitWidth: content.implicitWidth + 12
    implicitHeight: 32
    hoverEnabled: true
    padding: 0
    opacity: !enabled ? 0.5 : pressed ? 0.7 : 1
    Accessible.role: Accessible.Button
    Accessible.name: text

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            ActivityIndicator {
                objectName: "linkIndicator"
                anchors.verticalCenter: parent.verticalCenter
                visible: link.busy
                size: 10
                color: label.color
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                textFormat: Text.PlainText
                font: Theme.fontOf(link.fontSize, Font.Medium, -0.2)
                color: link.hovered && link.enabled ? Theme.textPrimary : Theme.textSecondary
                Behavior on color { ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() } }
            }
        }
    }
    background: Item {}
}
