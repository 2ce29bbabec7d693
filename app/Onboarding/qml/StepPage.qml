import QtQuick

// The frame of one walkthrough page: a centred column of elements with fixed gaps, revealed
// once by the walkthrough (its elements then enter after `hold`). It names the art the glow
// sits behind and hands the backdrop's hole layer to its cards.
Item {
    id: page
    property bool revealed: false
    property real hold: 0
    // Entrances still under way; the page stands whole (`settled`) once it is revealed and none
    // is.
    property int entering: 0
    property bool settled: false
    // The app icon art the glow is centred on; none on pages without one.
    property Item glowItem: null
    // The backdrop's hole layer (cards register with it).
    property QtObject holes: null
    default property alias content: column.data
    signal revealedNow()

    implicitWidth: 520
    implicitHeight: column.implicitHeight

    // Reveals the page once, its entrances waiting `seconds` first.
    function reveal(seconds) {
        if (page.revealed)
            return
        page.hold = seconds
        page.revealed = true
        page.revealedNow()
        if (page.entering === 0)
            page.settled = true
    }
    function entranceEnded() {
        page.entering = Math.max(0, page.entering - 1)
        if (page.revealed && page.entering === 0)
            page.settled = true
    }

    // Comes in from `offset` to its place while fading in, over `duration` ms on `curve`.
    function enter(offset, duration, curve) {
        slide.x = offset
        page.opacity = 0
        slideIn.duration = duration
        slideIn.easing = curve
        fadeIn.duration = duration
        slideIn.restart()
        fadeIn.restart()
    }
    // Fades out over `duration` ms and goes.
    function leave(duration) {
        page.enabled = false
        slideIn.stop()
        fadeIn.stop()
        fadeOut.duration = duration
        fadeOut.restart()
    }

    transform: Translate { id: slide; x: 0 }
    NumberAnimation { id: slideIn; target: slide; property: "x"; to: 0 }
    NumberAnimation { id: fadeIn; target: page; property: "opacity"; to: 1; easing.type: Easing.OutCubic }
    NumberAnimation {
        id: fadeOut
        target: page
        property: "opacity"
        to: 0
        easing.type: Easing.OutCubic
        onFinished: page.destroy()
    }

    Column {
        id: column
        width: page.width
    }
}
