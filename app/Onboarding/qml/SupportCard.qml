import QtQuick
import QtQuick.Layouts
import Korvanta.Look
import Korvanta.Banners

// Where to write with questions: the support address (selectable) and a button that copies it,
// reading "Copied" for 1.5 s after a press.
CardBackground {
    id: card
    property string address

    width: 400
    height: 56
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    CommandFieldModel {
        id: copy
        command: card.address
        confirmSeconds: 1.5
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Accessible.ignored: true
            Symbol { anchors.centerIn: parent; name: "envelope"; size: 14; color: Theme.glyph }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.rightMargin: 8
            spacing: 2
            Text {
                text: "Questions, bugs or ideas?"
                textFormat: Text.PlainText
                font: Theme.fontOf(13, Font.Medium, -0.15)
                color: Theme.textPrimary
            }
            TextEdit {
                objectName: "supportAddress"
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: card.address
                font: Theme.fontOf(12, Font.Normal, -0.1)
                color: Theme.textSecondary
                selectionColor: Theme.at(Theme.blue, 0.55)
                selectedTextColor: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: card.address
            }
        }
        SecondaryButton {
            objectName: "copyAddress"
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: implicitWidth
            buttonHeight: 24
            fontSize: 11.5
            text: copy.copied ? "Copied" : "Copy"
            Accessible.name: copy.copied ? "Copied" : "Copy email address"
            onClicked: copy.copy()
        }
    }
}
