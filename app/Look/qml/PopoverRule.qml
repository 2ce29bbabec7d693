import QtQuick
import Korvanta.Look

// A separator line across the popover, with 12 pixels above and below.
Item {
    implicitWidth: 100
    implicitHeight: 25
    Rectangle {
        y: 12
        width: parent.width
        height: 1
        color: Theme.separator
    }
}
