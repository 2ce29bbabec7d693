import QtQuick
import Korvanta.Look

// A short note under a page: an info symbol and one line of small text.
Row {
    id: note
    property string text
    property color color: Theme.textTertiary
    spacing: 6
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    Item {
        width: 14
        height: 14
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
        Symbol { anchors.centerIn: parent; name: "info.circle"; size: 12; color: Theme.textTertiary }
    }
    Text {
        objectName: "noteText"
        anchors.verticalCenter: parent.verticalCenter
        text: note.text
        textFormat: Text.PlainText
        font: Theme.fontOf(12, Font.Normal, -0.1)
        color: note.color
    }
}
