import QtQuick
import Korvanta.Look
import Korvanta.Images

// The concept slot: the icon's own render at full size (its grid thumbnail until the full image
// lands) with the "Concept" tag 10 below the visible icon. Built afresh for every opening. The
// render flies between its grid cell and its place as the flight driver says (its menu flies
// with it); the tag leaves for a flight and comes back after it.
Item {
    id: slot
    required property var image
    required property var placeholder
    required property string accessibleName
    required property QtObject carousel
    required property QtObject images
    signal menuRequested(real x, real y)

    objectName: "conceptSlot"

    Item {
        id: render
        objectName: "conceptRender"
        width: slot.carousel.side
        height: slot.carousel.side
        anchors.centerIn: parent
        Accessible.role: Accessible.Graphic
        Accessible.name: slot.accessibleName
        opacity: slot.carousel.flight.opacity
        transform: [
            Scale {
                origin.x: render.width / 2
                origin.y: render.height / 2
                xScale: slot.carousel.flight.scale
                yScale: slot.carousel.flight.scale
            },
            Translate { x: slot.carousel.flight.dx; y: slot.carousel.flight.dy }
        ]

        PipelineImage {
            objectName: "conceptImage"
            anchors.fill: parent
            pipeline: slot.images
            request: slot.image
            placeholder: slot.placeholder
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => slot.menuRequested(point.position.x + render.x, point.position.y + render.y)
        }
    }

    SlotTag {
        objectName: "conceptTag"
        anchors.horizontalCenter: parent.horizontalCenter
        y: render.y + slot.carousel.side / 2 + slot.carousel.shown / 2 + 10
        text: "Concept"
        opacity: tagArrival.shownOpacity
        transform: Translate { y: tagArrival.offset }
        Accessible.ignored: true
    }
    ArrivalMotion {
        id: tagArrival
        driver: slot.carousel.flight
        reduceMotion: slot.carousel.reduceMotion
        shown: slot.carousel.peeksShown
    }
}
