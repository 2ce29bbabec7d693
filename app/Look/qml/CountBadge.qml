import QtQuick
import Korvanta.Look

// A count on a quiet capsule, in tabular digits.
Rectangle {
    property string text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 16
    radius: height / 2
    color: Theme.fill

    Text {
        id: label
        anchors.centerIn: parent
        text: parent.text
        textFormat: Text.PlainText
        font: Theme.digitFont(TextRole.badge)
        color: Theme.textTertiary
    }
}
