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
    // The keyboard goes with the icon: an icon opened from a grid with the keyboard gives it to
    // the carousel (`takeKeyboard`), and the carousel that had it as the view went gives it back
    // (`keyboardLeft`).
    signal keyboardLeft()
    property bool keyboardDue: false
    function takeKeyboard() {
        keyboardDue = true
        Qt.callLater(view.settleKeyboard)
    }
    function settleKeyboard() {
        if (keyboardDue && controller.live) {
            keyboardDue = false
            flick.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    onEnabledChanged: {
        if (enabled)
            Qt.callLater(view.settleKeyboard)
        else
            keyboardDue = false
    }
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
        // One stop of Tab, as the grid is: the slot in front carries the keyboard's focus and its
        // ring shows it (the window's focus ring leaves the carousel to it); Up and Down move to
        // the slot above or below (the window's key table), Shift+F10 and the Menu key open the
        // menu of the slot in front.
        activeFocusOnTab: true
        readonly property bool drawsOwnFocus: true
        Accessible.role: Accessible.List
        Accessible.name: frontCell ? frontCell.accessibleName : ""
        // The cell of the slot in front (read again whenever the repeater makes or drops a cell).
        readonly property Item frontCell: slots.made >= 0 && slots.count > controller.focus
                                          ? slots.itemAt(controller.focus) : null
        Keys.onPressed: (event) => {
            if (MenuKeys.opensMenu(event.key, event.modifiers))
                event.accepted = view.openMenuByKeys()
        }
        onActiveFocusChanged: if (!activeFocus && !view.enabled) view.keyboardLeft()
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
                id: slots
                property int made: 0
                onItemAdded: made++
                onItemRemoved: made++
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

    // The ring round the icon of the slot in front while the carousel has the keyboard's focus,
    // drawn as the grid draws its selected icon's (quieter while the slot's menu opened by keys
    // has the focus); it moves and scales with the slot, and stays away while an icon flies.
    Rectangle {
        objectName: "selectionRing"
        parent: flick.frontCell ? flick.frontCell : flick
        visible: (flick.activeFocus || view.menuByKeys) && flick.frontCell !== null && !view.screen.flying
        anchors.centerIn: parent
        width: controller.ringSide
        height: controller.ringSide
        radius: controller.ringCorner
        z: 2
        color: "transparent"
        border.width: 2
        border.color: flick.activeFocus ? Theme.blue : Theme.textQuaternary
        antialiasing: true
        enabled: false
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
    // The same from the keyboard: the menu of the slot in front, at its icon.
    property bool menuByKeys: false
    function openMenuByKeys() {
        const cell = flick.frontCell
        if (!cell || !controller.prepareMenu(cell.slotKey))
            return false
        // At the icon's own square, in the middle of the slot.
        const side = controller.shown
        menu.popupByKeys(cell, Qt.rect((cell.width - side) / 2, (cell.height - side) / 2, side, side))
        menuByKeys = true
        return true
    }
    KitMenu {
        id: menu
        objectName: "detailMenu"
        onClosed: view.menuByKeys = false
        content: controller.menuContent
    }
}
