import QtQuick
import Korvanta.Look
import Korvanta.Onboarding

// How the element it sits in enters its page: once the page is revealed it waits the page's
// hold plus its own delay (its place in the page's build-up, `order`, and in a row, `item`),
// then fades in and, by its style, grows on an ease-out curve of 0.32 s, all on the page's clock
// (the wall clock, from the reveal). Under reduce motion, or outside a page, the element shows
// at once.
Item {
    id: entrance
    // "fade", "settle", "pop" or "sent" (grows from its bottom right corner).
    property string style: "fade"
    property real order: 0
    property int item: 0
    // The page that reveals it: an object with `revealed`, `hold` and `clock`; none: revealed.
    property QtObject page: null
    property Item target: parent

    readonly property real delay: PageText.entranceDelay(order, item)
    readonly property bool revealed: page === null || page.revealed === true
    readonly property real hold: page ? page.hold : 0
    readonly property bool shown: revealed || Motion.reduced
    readonly property bool clocked: page !== null && page.clock !== undefined && !Motion.reduced
    readonly property real progress: !clocked ? (shown ? 1 : 0)
                                              : revealed ? PageText.entranceProgress(page.clock, hold, delay) : 0
    readonly property real shownOpacity: progress
    readonly property real shownScale: {
        const hidden = PageText.hiddenScale(style)
        return hidden + (1 - hidden) * progress
    }
    Component.onCompleted: if (page && page.latestDelay !== undefined) page.latestDelay = Math.max(page.latestDelay, delay)

    visible: false
    width: 0
    height: 0

    Binding { target: entrance.target; property: "opacity"; value: entrance.shownOpacity }
    Binding { target: entrance.target; property: "scale"; value: entrance.shownScale }
    Binding {
        target: entrance.target
        property: "transformOrigin"
        value: entrance.style === "sent" ? Item.BottomRight : Item.Center
    }
}
