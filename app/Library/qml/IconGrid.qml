import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look
import Korvanta.Library

// The grid behind every library page: square cells (placeholders of running renders, icons and
// fillers) from the page's cell model, the grid lines carried on below the last row, the wash
// over the hovered cell, one tooltip and one context menu for the whole grid, and drags out of
// it. Everything it computes comes from `page` (an IconGridPage).
Item {
    id: grid
    required property IconGridPage page
    property QtObject images: page.project ? page.project.images : null
    // True while the grid lies under the icon detail view.
    property bool underIcon: false
    // True while an icon flies between its cell and the detail view.
    property bool flying: false
    readonly property alias hover: hover
    readonly property alias view: view

    objectName: "iconGrid"

    // One stop of Tab: the selected icon (the first when none is) carries the keyboard's focus,
    // and its selection ring shows it (the window's focus ring leaves the grid to it); the arrows
    // move it and Return opens it. Arrows pressed elsewhere bring the focus here with them.
    activeFocusOnTab: !grid.underIcon
    readonly property bool drawsOwnFocus: true
    Accessible.role: Accessible.List
    Accessible.name: "Icons"
    onActiveFocusChanged: {
        if (activeFocus)
            page.focusEntered()
        else
            Qt.callLater(grid.checkKeyboardLeft)
    }
    // The keyboard goes with an icon opened from here: the grid had it as it went under the
    // detail view (`keyboardLeft`, told once the opening is through), and takes it again once it
    // is in front (`takeKeyboard`).
    signal keyboardLeft()
    function checkKeyboardLeft() {
        if (!activeFocus && underIcon)
            keyboardLeft()
    }
    property bool keyboardDue: false
    function takeKeyboard() {
        keyboardDue = true
        Qt.callLater(grid.settleKeyboard)
    }
    function settleKeyboard() {
        if (keyboardDue && visible && enabled && !underIcon) {
            keyboardDue = false
            forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    // Shift+F10 and the Menu key open the selected icon's menu (the batch's in checking mode).
    Keys.onPressed: (event) => {
        if (!grid.underIcon && MenuKeys.opensMenu(event.key, event.modifiers))
            event.accepted = grid.openMenuByKeys()
    }
    Connections {
        target: grid.page
        function onFocusAsked() {
            if (grid.visible && !grid.underIcon)
                grid.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    Binding { target: grid.page; property: "width"; value: view.width }
    // The display scale the thumbnails are decoded for.
    property real scale: Screen.devicePixelRatio
    Binding { target: grid.page; property: "scale"; value: grid.scale }

    GridView {
        id: view
        objectName: "gridView"
        anchors.fill: parent
        cellWidth: grid.page.cellWidth
        cellHeight: grid.page.cellWidth
        // Two rows made ahead of the scroll on either side while the frames leave time, and cells
        // that scroll out wait in the view's pool for the cells that scroll in: a cell of the same
        // kind keeps its loaded body and takes the new icon's values.
        cacheBuffer: Math.ceil(2 * grid.page.cellWidth)
        reuseItems: true
        keyNavigationEnabled: false
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: grid.page.cells
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Wheel and touchpad scroll; pointer drags belong to drag-out. Touchpads too: their
        // gestures come as pixel deltas that the window system or the application made.
        WheelHandler {
            target: null
            orientation: Qt.Vertical
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                scrollMotion.stop()
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
                // The first row stands at originY, which moves when the cells are reordered.
                const top = view.originY
                const most = top + Math.max(0, view.contentHeight - view.height)
                view.contentY = Math.max(top, Math.min(most, view.contentY - step))
            }
        }

        delegate: Loader {
            id: slot
            required property int index
            required property string kind
            required property string cellID
            required property string title
            required property var image
            required property bool alpha
            required property bool busy
            required property bool checked
            required property bool lifted
            required property bool failed
            width: grid.page.cellWidth
            height: grid.page.cellWidth
            sourceComponent: kind === "icon" ? iconCell : kind === "ghost" ? ghostCell : fillerCell
            // A cell waiting in the pool takes no input: a press under way is dropped, never
            // carried to the icon the cell comes back as.
            GridView.onPooled: slot.enabled = false
            GridView.onReused: slot.enabled = true

            Component {
                id: iconCell
                IconCell {
                    index: slot.index
                    cellID: slot.cellID
                    title: slot.title
                    image: slot.image
                    alpha: slot.alpha
                    busy: slot.busy
                    checked: slot.checked
                    lifted: slot.lifted
                    page: grid.page
                    images: grid.images
                }
            }
            Component {
                id: ghostCell
                GhostCell { title: slot.title; failed: slot.failed; page: grid.page }
            }
            Component {
                id: fillerCell
                FillerCell { page: grid.page }
            }
        }

        footer: GridLines {
            objectName: "gridLines"
            width: view.width
            height: Math.max(view.height - view.count / Math.max(1, grid.page.columns) * grid.page.cellWidth, 106)
            columns: grid.page.columns
            rowHeight: grid.page.cellWidth
            color: Theme.hairline
        }

        // The wash over the hovered cell (none over a checked one); it and the hover item scroll
        // with the cells.
        Rectangle {
            objectName: "hoverWash"
            parent: view.contentItem
            z: 900
            visible: width > 0
            x: grid.page.washFrame.x
            y: grid.page.washFrame.y + view.originY
            width: grid.page.washFrame.width
            height: grid.page.washFrame.height
            color: Qt.rgba(1, 1, 1, 0.025)
            enabled: false
        }

        // The ring around the icon the keys selected: the focus's blue while the grid has the
        // keyboard, quieter while another control has it (one blue ring in the window).
        Rectangle {
            objectName: "selectionRing"
            parent: view.contentItem
            z: 950
            visible: width > 0
            x: grid.page.selectionRing.x
            y: grid.page.selectionRing.y + view.originY
            width: grid.page.selectionRing.width
            height: grid.page.selectionRing.height
            radius: grid.page.selectionCorner
            color: "transparent"
            border.width: 2
            border.color: grid.activeFocus ? Theme.blue : Theme.textQuaternary
            enabled: false
        }

        GridHover {
            id: hover
            objectName: "gridHover"
            parent: view.contentItem
            z: 1000
            x: 0
            y: view.originY
            width: grid.page.columns * grid.page.cellWidth
            height: Math.ceil(view.count / Math.max(1, grid.page.columns)) * grid.page.cellWidth
            page: grid.page
            active: !grid.underIcon
            onMenuRequested: (row, x, y) => grid.openMenu(row, x, y)
            onDragRequested: (row) => grid.page.drag(hover, row)
        }

        // The page counts its rows from the first one, which stands at originY.
        onContentYChanged: {
            hover.scrolled()
            grid.page.visibleArea(contentY - originY, height)
        }
        onOriginYChanged: {
            hover.scrolled()
            grid.page.visibleArea(contentY - originY, height)
        }
        onHeightChanged: grid.page.visibleArea(contentY - originY, height)
        Component.onCompleted: {
            grid.page.visibleArea(contentY - originY, height)
            if (grid.page.selectedRow >= 0)
                positionViewAtIndex(grid.page.selectedRow, GridView.Center)
        }

        // The eased scroll to a newly selected icon.
        NumberAnimation {
            id: scrollMotion
            objectName: "scrollMotion"
            target: view
            property: "contentY"
            duration: Motion.duration(0.15)
            easing: Motion.easeOut()
        }
    }

    // Scrolls the least that shows `row` whole, eased or at once.
    function scrollTo(row, eased) {
        const most = Math.max(0, view.contentHeight - view.height)
        const to = view.originY + grid.page.scrollTarget(row, view.contentY - view.originY, view.height, most)
        scrollMotion.stop()
        if (to === view.contentY)
            return
        if (eased && scrollMotion.duration > 0) {
            scrollMotion.from = view.contentY
            scrollMotion.to = to
            scrollMotion.start()
        } else {
            view.contentY = to
        }
    }

    // A new sort or filter keeps the view as many rows down from the first as it was.
    property real keptOffset: 0
    Connections {
        target: grid.page
        function onRearranging() {
            scrollMotion.stop()
            grid.keptOffset = view.contentY - view.originY
        }
        function onRearranged() {
            view.forceLayout()
            const most = Math.max(0, view.contentHeight - view.height)
            view.contentY = view.originY + Math.min(grid.keptOffset, most)
        }
    }

    // The selected icon comes into view: eased on the grid, at once under the detail view and
    // only while no icon is flying.
    Connections {
        target: grid.page
        function onFollowSelection() {
            if (!grid.underIcon)
                grid.scrollTo(grid.page.selectedRow, true)
            else if (!grid.flying)
                grid.scrollTo(grid.page.selectedRow, false)
        }
    }
    // Back from the detail view: the lifted cell comes into sight when no mark found it, so its
    // frame is there for the flight home.
    onUnderIconChanged: {
        if (!underIcon && page.unmarkedLiftedRow() >= 0)
            scrollTo(page.unmarkedLiftedRow(), false)
        if (underIcon)
            keyboardDue = false
        else
            Qt.callLater(grid.settleKeyboard)
    }

    // The tooltip of the icon the hover holds: under its cell, over it when the view has no room
    // below; it follows the icon when the cells change or the grid scrolls under the pointer.
    HelpTip {
        id: tip
        objectName: "gridTip"
        // Cells count from the first row, which stands at originY (it moves when the cells are
        // reordered): the view's top in those terms.
        readonly property point place: grid.page.tipPosition(grid.page.hoverCell, implicitWidth, implicitHeight,
                                                             view.contentY - view.originY, view.width, view.height)
        x: view.x + place.x
        y: view.y + place.y
        visible: grid.page.hoverTip.length > 0 && !menu.visible
        text: grid.page.hoverTip
    }

    // One menu for the whole grid, for the icon under the pointer or the checked batch; it acts
    // on what it was opened for and closes when that is gone.
    function openMenu(row, x, y) {
        if (!page.prepareMenu(row))
            return
        const at = hover.mapToItem(grid, x, y)
        menu.popup(grid, at.x, at.y)
    }
    // The same from the keyboard, at the selected icon; false when none is selected.
    function openMenuByKeys() {
        const row = page.selectedRow
        if (row < 0 || !page.prepareMenu(row))
            return false
        scrollTo(row, false)
        const frame = page.thumbFrame(row)
        const at = hover.mapToItem(grid, frame.x, frame.y)
        menu.popupByKeys(grid, Qt.rect(at.x, at.y, frame.width, frame.height))
        return true
    }
    Connections {
        target: grid.page
        function onMenuGone() { menu.close() }
    }
    KitMenu {
        id: menu
        objectName: "gridMenu"
        content: grid.page.menuContent
    }
}
