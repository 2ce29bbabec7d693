import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// The options popover above the composer's options button (its parent): the panel with an
// arrow pointing down at the button, holding the chat's choices. Picks leave it open; a click
// outside, Escape, "Custom skill" and a provider without a key close it. It opens with the
// keyboard's cursor on its first choice.
Popup {
    id: popover
    property QtObject session
    property QtObject images
    // Where the arrow's tip would stand from the popover's left edge; the popover moves left
    // or right to stay 8 inside the window, and the arrow keeps pointing at the button's centre.
    property real preferredArrowX: width - 28
    readonly property real windowWidth: parent && parent.Window.window ? parent.Window.width : 0
    readonly property real anchorX: parent ? parent.mapToItem(null, parent.width / 2, 0).x : 0
    readonly property real arrowX: parent ? parent.width / 2 - x : preferredArrowX
    readonly property alias body: body
    signal openSettings(string provider)

    x: {
        if (!parent)
            return 0
        const left = Math.max(8, Math.min(anchorX - preferredArrowX, windowWidth - width - 8))
        return Math.round(left - (anchorX - parent.width / 2))
    }
    y: -height - 10
    padding: 0
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onOpened: {
        body.model.shown()
        const first = body.nextItemInFocusChain(true)
        if (first && Panels.inside(first, body))
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.duration(0.12); easing: Motion.easeOut() }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Motion.duration(0.12); easing: Motion.easeOut() }
    }

    background: Item {
        // The arrow: a square turned a quarter, half of it under the panel.
        Rectangle {
            id: arrow
            width: 13
            height: 13
            rotation: 45
            x: popover.arrowX - width / 2
            y: parent.height - height / 2 - 1
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
        }
        Panel {
            anchors.fill: parent
            cornerRadius: 12
        }
        // Hides the panel's edge across the arrow's base.
        Rectangle {
            x: arrow.x + 1
            y: parent.height - 2
            width: arrow.width - 2
            height: 2
            color: Theme.elevated
        }
    }

    contentItem: PopoverContent {
        id: body
        objectName: "popoverContent"
        session: popover.session
        images: popover.images
        onDismiss: popover.close()
        onOpenSettings: provider => popover.openSettings(provider)
    }
}
