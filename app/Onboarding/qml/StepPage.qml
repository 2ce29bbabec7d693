import QtQuick
import Korvanta.Look
import Korvanta.Onboarding

// The frame of one walkthrough page: a centred column of elements with fixed gaps, revealed
// once by the walkthrough (its elements then enter after `hold`, on the page's own clock). It
// names the art the glow sits behind and hands the backdrop's hole layer to its cards.
Item {
    id: page
    property bool revealed: false
    property real hold: 0
    // Seconds since the reveal, which the entrances follow; the page stands whole (`settled`)
    // once the last of them has ended.
    readonly property real clock: pageClock.seconds
    property bool settled: false
    // The latest delay among the page's entrances (each tells its own).
    property real latestDelay: 0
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
        pageClock.start(Motion.reduced ? 0 : PageText.entrancesEnd(seconds, page.latestDelay))
    }

    PageClock {
        id: pageClock
        onFinished: page.settled = true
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
