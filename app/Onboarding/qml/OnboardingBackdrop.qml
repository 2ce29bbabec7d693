import QtQuick
import Qt5Compat.GraphicalEffects
import Korvanta.Look
import Korvanta.Onboarding

// Behind the walkthrough: a dark shade, a warm wash from the top, and a faint lattice that grows
// out of a point a little above the centre when the walkthrough opens, slides one cell per step
// and is cut out under the pages' cards; four crosshairs fade in one by one on its crossings.
Item {
    id: backdrop
    // The page's place among the steps.
    property int index: 0
    // How long a step change takes, and its curve.
    property int stepDuration: 0
    property var stepEasing
    // The item whose opacity ends a hole's chain of opacities (the walkthrough).
    property alias holeRoot: holeLayer.root
    readonly property alias holes: holeLayer

    // 0 before the arrival, 1 after it.
    property real arrival: 0
    Component.onCompleted: arrival = 1
    Behavior on arrival {
        SequentialAnimation {
            PauseAnimation { duration: Motion.reduced ? 0 : 150 }
            NumberAnimation {
                duration: Motion.reduced ? 200 : 900
                easing.type: Motion.reduced ? Easing.InOutCubic : Easing.OutCubic
            }
        }
    }

    Accessible.ignored: true

    Rectangle { anchors.fill: parent; color: Theme.canvasShade }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.at(Theme.amber, 0.085) }
            GradientStop { position: 0.6; color: Theme.at(Theme.amber, 0) }
        }
    }

    // The lattice and the crosshairs, drawn into the masked layer below.
    Item {
        id: drawn
        anchors.fill: parent
        visible: false

        Item {
            id: latticeLayer
            anchors.fill: parent
            visible: false
            LatticeItem {
                id: lattice
                objectName: "lattice"
                property real shift: lattice.shiftFor(backdrop.index, Motion.reduced)
                Behavior on shift {
                    enabled: !Motion.reduced
                    NumberAnimation { duration: backdrop.stepDuration; easing: backdrop.stepEasing }
                }
                x: -lattice.pitch() + lattice.slide(shift)
                width: parent.width + 2 * lattice.pitch()
                height: parent.height
                color: Qt.rgba(1, 1, 1, 0.055)
            }
        }
        // The radial mask, growing from its focus on arrival.
        Item {
            id: radialLayer
            anchors.fill: parent
            visible: false
            RadialGradient {
                anchors.fill: parent
                verticalOffset: (0.44 - 0.5) * height
                horizontalRadius: 0.62 * width
                verticalRadius: 0.62 * width
                gradient: Gradient {
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.6) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
                transform: Scale {
                    origin.x: radialLayer.width * 0.5
                    origin.y: radialLayer.height * 0.44
                    xScale: Motion.reduced ? 1 : Math.max(0.001, backdrop.arrival)
                    yScale: xScale
                }
            }
        }
        OpacityMask {
            anchors.fill: parent
            source: latticeLayer
            maskSource: radialLayer
            opacity: Motion.reduced ? backdrop.arrival : 1
        }
        Repeater {
            model: 4
            Item {
                id: crosshair
                required property int index
                readonly property point offset: lattice.crosshair(index)
                objectName: "crosshair" + index
                width: 9
                height: 9
                x: backdrop.width / 2 + offset.x - 4.5
                y: backdrop.height / 2 + offset.y - 4.5
                opacity: 0
                Component.onCompleted: opacity = 1
                Behavior on opacity {
                    SequentialAnimation {
                        PauseAnimation { duration: Motion.reduced ? 0 : Math.round(lattice.crosshairDelay(crosshair.index) * 1000) }
                        NumberAnimation {
                            duration: Motion.reduced ? 200 : 250
                            easing.type: Motion.reduced ? Easing.InOutCubic : Easing.OutCubic
                        }
                    }
                }
                Rectangle { y: 4; width: 9; height: 1; color: Qt.rgba(1, 1, 1, 0.22) }
                Rectangle { x: 4; width: 1; height: 9; color: Qt.rgba(1, 1, 1, 0.22) }
            }
        }
    }

    HoleLayer {
        id: holeLayer
        objectName: "holeLayer"
        anchors.fill: parent
        visible: false
    }
    OpacityMask {
        objectName: "backdropLattice"
        anchors.fill: parent
        source: drawn
        maskSource: holeLayer
    }
}
