import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// The floating panel look: content on an elevated rounded plate with a 1-pixel ring inside its
// edge, over two soft black shadows (a wide one 14 below it and a tight one along its edge).
Pane {
    id: panel
    property real cornerRadius: 12
    // True from the first time the panel is on screen.
    property bool shown: false
    onVisibleChanged: if (visible) shown = true
    Component.onCompleted: if (visible) shown = true

    // One soft shadow of the plate: drawn by a shader compiled with the application, so nothing is
    // compiled or rendered off screen when a panel first shows. It fills the plate and reaches past
    // it by the blur's width, moved down by `verticalOffset`.
    component Shadow: Item {
        id: shadow
        property real cornerRadius: 12
        // The blur's standard deviation, in points.
        property real deviation: 7.5
        property real verticalOffset: 0
        // The shadow's black where the plate covers it fully.
        property real strength: 0.3

        anchors.fill: parent
        ShaderEffect {
            readonly property real margin: Math.ceil(3.5 * shadow.deviation) + 1
            x: -margin
            y: -margin + Math.round(shadow.verticalOffset)
            width: shadow.width + 2 * margin
            height: shadow.height + 2 * margin
            readonly property size effectSize: Qt.size(width, height)
            readonly property size plateSize: Qt.size(shadow.width, shadow.height)
            readonly property real cornerRadius: shadow.cornerRadius
            readonly property real deviation: shadow.deviation
            readonly property real strength: shadow.strength
            fragmentShader: "qrc:/qt/qml/Korvanta/Look/shaders/PanelShadow.frag.qsb"
        }
    }

    padding: 0
    background: Item {
        // The shadows are made the first time the panel shows: most panels are the plates of
        // pop-ups and dialogs that stay closed. Each shadow has the plate drawn over it, as a
        // shadow and its source are drawn together.
        Loader {
            anchors.fill: parent
            active: panel.shown
            sourceComponent: Item {
                Shadow {
                    cornerRadius: panel.cornerRadius
                    deviation: 7.5
                    verticalOffset: 14
                    strength: 0.32
                }
                Rectangle {
                    anchors.fill: parent
                    radius: panel.cornerRadius
                    color: Theme.elevated
                    border.width: 1
                    border.color: Theme.ring
                }
                Shadow {
                    cornerRadius: panel.cornerRadius
                    deviation: 0.6
                    verticalOffset: 0.5
                    strength: 0.28
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: panel.cornerRadius
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
        }
    }
}
