import QtQuick
import Korvanta.Look
import Korvanta.Images
import Korvanta.Detail

// One icon full size: a vertical carousel of its concept render and its builds, the focused slot
// centred with its neighbours peeking in smaller and dimmer; the back button; the prompt
// popover over the focused slot; the layer strip of the build in front. Always there; drawn,
// clickable and accessible only while an icon is on screen. The controller decides; this lays
// out and forwards input.
Item {
    id: view
    required property QtObject model
    required property QtObject screen

    readonly property alias carousel: controller
    visible: controller.live
    enabled: controller.live
    Accessible.ignored: !controller.live

    DetailCarousel {
        id: controller
        project: view.model
        view: flick
        width: view.width
        height: view.height
        scale: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        reduceMotion: Motion.reduced
    }

    Flickable {
        id: flick
        objectName: "carousel"
        anchors.fill: parent
        contentWidth: width
        contentHeight: controller.cells.count * controller.slotHeight
        topMargin: controller.margin
        bottomMargin: controller.margin
        interactive: controller.scrollable
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        onContentYChanged: controller.scrolled(contentY)

        Column {
            width: flick.width
            Repeater {
                model: controller.cells
                delegate: Item {
                    id: cell
                    required property int index
                    required property string slotKey
                    required property bool concept
                    required property string caption
                    required property string badge
                    required property bool running
                    required property bool hasHero
                    required property var image
                    required property var placeholder
                    required property bool hasRenders
                    required property bool hasLayers
                    required property string rendersNote
                    required property string accessibleName

                    readonly property bool inFront: index === controller.focus
                    readonly property real viewTop: y - flick.contentY
                    objectName: "slot-" + slotKey
                    width: flick.width
                    height: controller.slotHeight
                    z: inFront ? 1 : 0
                    scale: controller.peekScale(viewTop)
                    // The neighbours leave for a flight and come back after it.
                    // The cell below a build whose layer strip shows gives the strip its place,
                    // fading with the strip as it comes and goes.
                    readonly property real belowStrip: controller.strip.cellOpacity(index, flick.contentY,
                                                                                    layerStrip.presence)
                    opacity: controller.peekOpacity(viewTop) * (inFront ? 1 : cellArrival.shownOpacity) * belowStrip
                    transform: Translate { y: cell.inFront ? 0 : cellArrival.offset }

                    // A click on a slot peeking in brings it to the front.
                    TapHandler {
                        enabled: !cell.inFront && controller.scrollable
                        acceptedButtons: Qt.LeftButton
                        onTapped: controller.showSlot(cell.index)
                    }

                    ArrivalMotion {
                        id: cellArrival
                        driver: controller.flight
                        reduceMotion: controller.reduceMotion
                        shown: controller.peeksShown
                    }

                    Loader {
                        id: conceptLoader
                        anchors.fill: parent
                        active: cell.concept
                        // A fresh concept slot for every opening of an icon.
                        property int opens: controller.opens
                        onOpensChanged: if (active) { active = false; active = Qt.binding(() => cell.concept) }
                        sourceComponent: ConceptSlot {
                            id: conceptSlot
                            image: cell.image
                            placeholder: cell.placeholder
                            accessibleName: cell.accessibleName
                            carousel: controller
                            images: view.model ? view.model.images : null
                            onMenuRequested: (x, y) => view.openMenu(cell.slotKey, conceptSlot, x, y)
                        }
                    }
                    Loader {
                        anchors.fill: parent
                        active: !cell.concept
                        sourceComponent: BuildSlot {
                            id: buildSlot
                            slotKey: cell.slotKey
                            caption: cell.caption
                            badge: cell.badge
                            running: cell.running
                            hasHero: cell.hasHero
                            image: cell.image
                            hasRenders: cell.hasRenders
                            hasLayers: cell.hasLayers
                            rendersNote: cell.rendersNote
                            accessibleName: cell.accessibleName
                            carousel: controller
                            images: view.model ? view.model.images : null
                            onMenuRequested: (x, y) => view.openMenu(cell.slotKey, buildSlot, x, y)
                        }
                    }
                }
            }
        }
    }

    // The concept render's flight: the driver says where progress runs and how fast; every
    // flight it started is handed back when its animation stops, finished or not.
    NumberAnimation {
        id: flightAnimation
        objectName: "flightAnimation"
        property string flightId: ""
        target: controller.flight
        property: "progress"
        onStopped: controller.flight.ended(flightId)
    }
    Connections {
        target: controller.flight
        function onStarted(flight, from, to, milliseconds, easing) {
            flightAnimation.stop()
            flightAnimation.flightId = flight
            flightAnimation.from = from
            flightAnimation.to = to
            flightAnimation.duration = milliseconds
            flightAnimation.easing = easing
            flightAnimation.start()
        }
    }
    Component.onCompleted: controller.flight.drawn = true

    // The layers of the build in front, 10 above the bottom edge.
    LayerStrip {
        id: layerStrip
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        bound: controller.strip
        images: view.model ? view.model.images : null
        reduceMotion: controller.reduceMotion
    }

    BackButton {
        objectName: "backButton"
        model: view.model
        screen: view.screen
        visible: controller.backShown
    }

    // The prompt popover, its arrow on the focused render's top edge, kept inside the view.
    PromptPopover {
        id: popover
        visible: controller.promptShown
        copier: controller.prompt
        fixed: controller.promptFixed
        x: Math.round((view.width - width) / 2)
        y: Math.max(8, Math.round((view.height - controller.side) / 2 - height - 8))
    }

    // One menu for every slot.
    function openMenu(key, item, x, y) {
        if (!controller.prepareMenu(key))
            return
        const at = item.mapToItem(view, x, y)
        menu.popup(view, at.x, at.y)
    }
    Connections {
        target: controller
        function onMenuGone() { menu.close() }
    }
    KitMenu {
        id: menu
        objectName: "detailMenu"
        content: controller.menuContent
    }
}
