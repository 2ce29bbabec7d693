import QtQuick
import Korvanta.Look

// Under a key row's name: "No key", or the key's mask and how its last check went
// ("Checking", "Works", "Didn't work").
Item {
    id: line
    required property var facts
    readonly property string status: facts.status || "none"

    implicitWidth: status === "none" ? noKey.implicitWidth : keyed.implicitWidth
    implicitHeight: status === "none" ? noKey.implicitHeight : keyed.implicitHeight

    RoleText {
        id: noKey
        objectName: "noKey"
        visible: line.status === "none"
        role: TextRole.small
        color: Theme.textTertiary
        text: "No key"
    }
    Row {
        id: keyed
        visible: line.status !== "none"
        spacing: 5
        Text {
            objectName: "mask"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font: Theme.monoFont(11.5, Font.Medium)
            color: Theme.textTertiary
            text: line.facts.mask || ""
            Accessible.name: line.facts.maskLabel || ""
        }
        ActivityIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: line.status === "checking"
            size: 10
            color: Theme.textTertiary
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: line.status === "works" || line.status === "failed"
            name: line.status === "works" ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
            size: 11
            color: line.status === "works" ? Theme.greenText : Theme.failText
        }
        RoleText {
            objectName: "check"
            anchors.verticalCenter: parent.verticalCenter
            visible: line.status === "checking" || line.status === "works" || line.status === "failed"
            role: TextRole.small
            color: line.status === "works" ? Theme.greenText
                 : line.status === "failed" ? Theme.failText : Theme.textTertiary
            text: line.status === "checking" ? "Checking" : line.status === "works" ? "Works" : "Didn't work"
        }
    }
}
