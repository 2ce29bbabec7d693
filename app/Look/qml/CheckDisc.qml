import QtQuick
import Korvanta.Look

// A white check mark on a blue disc ("checkmark.circle.fill" in white and blue).
Item {
    property real size: 14
    width: size
    height: size
    Rectangle {
        anchors.centerIn: parent
        width: parent.size * 0.6
        height: width
        radius: width / 2
        color: "white"
    }
    Symbol {
        anchors.fill: parent
        size: parent.size
        name: "checkmark.circle.fill"
        color: Theme.blue
    }
}
