import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Korvanta.Look

// The floating panel look: content on an elevated rounded plate with a 1-pixel ring inside its
// edge, drawn as one group with two soft black shadows.
Pane {
    id: panel
    property real cornerRadius: 12
    // True from the first time the panel is on screen.
    property bool shown: false
    onVisibleChanged: if (visible) shown = true
    Component.onCompleted: if (visible) shown = true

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
        // The shadows are made the first time the panel shows: most panels are the plates of
        // pop-ups and dialogs that stay closed, and each blur costs a good deal to make.
        Loader {
            anchors.fill: plate
            active: panel.shown
            sourceComponent: Item {
                DropShadow {
                    anchors.fill: parent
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
                    anchors.fill: parent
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
    }
}
