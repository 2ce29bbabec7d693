import QtQuick
import Korvanta.Look

// A 1-pixel line along one edge of its parent; it takes no clicks.
Rectangle {
    property int edge: Qt.BottomEdge
    readonly property bool across: edge === Qt.TopEdge || edge === Qt.BottomEdge

    enabled: false
    color: Theme.hairline
    x: edge === Qt.RightEdge ? parent.width - 1 : 0
    y: edge === Qt.BottomEdge ? parent.height - 1 : 0
    width: across ? parent.width : 1
    height: across ? 1 : parent.height
}
