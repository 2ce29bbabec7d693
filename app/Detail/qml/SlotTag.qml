import QtQuick
import Korvanta.Look

// A slot's small tag ("Concept"): 11 medium in the tertiary colour, 20 high.
Item {
    id: tag
    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: 20

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: tag.text
        textFormat: Text.PlainText
        font: Theme.fontOf(11, Font.Medium, -0.1)
        color: Theme.textTertiary
    }
}
