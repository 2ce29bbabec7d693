import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Korvanta.Look

// The floating panel look: content on an elevated rounded plate with a 1-pixel ring inside its
// edge, drawn as one group with two soft black shadows.
Pane {
    id: panel
    property real cornerRadius: 12

    padding: 0
    background: Item {
        Rectangle {
            id: plate
            anchors.fill: parent
            radius: panel.cornerRadius
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
            visible: false
        }
        DropShadow {
            anchors.fill: plate
            source: plate
            color: Qt.rgba(0, 0, 0, 0.32)
            radius: 24
            samples: 49
            horizontalOffset: 0
            verticalOffset: 14
            transparentBorder: true
            cached: true
        }
        DropShadow {
            anchors.fill: plate
            source: plate
            color: Qt.rgba(0, 0, 0, 0.28)
            radius: 1
            samples: 3
            horizontalOffset: 0
            verticalOffset: 0.5
            transparentBorder: true
            cached: true
        }
    }
}
