import QtQuick
import Korvanta.Look

// A clear cell after the last one, so that the last row's grid lines reach the right edge.
Item {
    required property QtObject page
    width: page.cellWidth
    height: page.cellWidth
    Accessible.ignored: true
    Hairline { edge: Qt.RightEdge }
    Hairline { edge: Qt.BottomEdge }
}
