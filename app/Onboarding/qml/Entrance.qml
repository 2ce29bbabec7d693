import QtQuick
import Korvanta.Look
import Korvanta.Onboarding

// How the element it sits in enters its page: once the page is revealed it waits the page's
// hold plus its own delay (its place in the page's build-up, `order`, and in a row, `item`),
// then fades in and, by its style, grows on an ease-out curve of 0.32 s. Under reduce motion,
// or outside a page, the element shows at once.
Item {
    id: entrance
    // "fade", "settle", "pop" or "sent" (grows from its bottom right corner).
    property string style: "fade"
    property real order: 0
    property int item: 0
    // The page that reveals it: an object with `revealed` and `hold`; none: revealed.
    property QtObject page: null
    property Item target: parent

    readonly property real delay: PageText.entranceDelay(order, item)
    readonly property bool revealed: page === null || page.revealed === true
    readonly property real hold: page ? page.hold : 0
    readonly property bool shown: revealed || Motion.reduced
    property real shownOpacity: shown ? 1 : 0
    property real shownScale: shown ? 1 : PageText.hiddenScale(style)

    visible: false
    width: 0
    height: 0

    // The page counts the entrances under way, to know when it stands whole.
    property bool counted: false
    onShownChanged: {
        if (shown && !Motion.reduced && page && page.entering !== undefined && shownOpacity < 1) {
            counted = true
            page.entering += 1
        }
    }
    onShownOpacityChanged: {
        if (counted && shownOpacity >= 1) {
            counted = false
            page.entranceEnded()
        }
    }

    Behavior on shownOpacity {
        enabled: !Motion.reduced
        SequentialAnimation {
            PauseAnimation { duration: Math.round((entrance.hold + entrance.delay) * 1000) }
            NumberAnimation { duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
    }
    Behavior on shownScale {
        enabled: !Motion.reduced
        SequentialAnimation {
            PauseAnimation { duration: Math.round((entrance.hold + entrance.delay) * 1000) }
            NumberAnimation { duration: 320; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
    }
    Binding { target: entrance.target; property: "opacity"; value: entrance.shownOpacity }
    Binding { target: entrance.target; property: "scale"; value: entrance.shownScale }
    Binding {
        target: entrance.target
        property: "transformOrigin"
        value: entrance.style === "sent" ? Item.BottomRight : Item.Center
    }
}
