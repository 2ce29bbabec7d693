import QtQuick
import Korvanta.Look

// The small working dot: the blue accent with a 1.5-pixel border in the elevated colour.
Rectangle {
    property real size: 7

    width: size
    height: size
    radius: size / 2
    color: Theme.blue
    border.width: 1.5
    border.color: Theme.elevated
    Accessible.role: Accessible.Indicator
    Accessible.name: "Working"
}
