import QtQuick
import Korvanta.Look
import Korvanta.Images
import Korvanta.Detail

// One layer's picture over the transparency pattern, `side` points square, clipped to a rounded
// square of `radius` and outlined inside its edge by the ring. No picture: the pattern alone.
Item {
    id: tile
    required property QtObject images
    property var request
    property real side: 40
    property real radius: 8
    // What the pattern lies on: nothing in the strip (its plate shows through); the lightbox
    // gives its card a solid ground, as nothing blurs what lies behind the wash.
    property color base: "transparent"

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Item {
        id: content
        anchors.fill: parent
        layer.enabled: true
        layer.smooth: true
        layer.effect: RoundedMask { radius: tile.radius }

        Rectangle {
            anchors.fill: parent
            color: tile.base
        }
        CheckerboardPattern {
            anchors.fill: parent
            radius: tile.radius
        }
        PipelineImage {
            objectName: "layerImage"
            anchors.fill: parent
            pipeline: tile.images
            request: tile.request
            keepsLast: true
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.ring
    }
}
