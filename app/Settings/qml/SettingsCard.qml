import QtQuick
import Korvanta.Look

// The card behind a settings block: a rounded plate in the fill colour with a 1-pixel ring
// inside its edge. It takes its parent's frame and adds no margin.
Rectangle {
    anchors.fill: parent
    radius: 12
    color: Theme.fill
    border.width: 1
    border.color: Theme.ring
}
