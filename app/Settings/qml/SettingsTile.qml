import QtQuick
import Korvanta.Look

// A coloured tile with a white symbol, as beside the settings pages' names. Decoration only.
Rectangle {
    id: tile
    property string symbol
    property color tint
    property real side: 20

    width: side
    height: side
    radius: 0.27 * side
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.lighter(tile.tint, 1.18) }
        GradientStop { position: 1; color: tile.tint }
    }
    Accessible.ignored: true

    Symbol {
        anchors.centerIn: parent
        name: tile.symbol
        size: 0.52 * tile.side
        color: "white"
    }
}
