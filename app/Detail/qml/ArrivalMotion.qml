import QtQuick

// How a piece of the detail view's chrome leaves for a flight and comes back once it has
// landed: its opacity and its downward offset, animated by the driver's arrival motions (out at
// once and quickly, in after `delay` and more slowly). Draws nothing.
Item {
    id: arrival
    required property QtObject driver
    required property bool reduceMotion
    property bool shown: true
    property real delay: 0.16

    // Read again when the reduce-motion flag changes (the driver follows the same flag).
    readonly property var look: {
        arrival.reduceMotion
        return arrival.driver.arrival(arrival.shown, arrival.delay)
    }
    property real shownOpacity: look.opacity
    property real offset: look.offset
    visible: false

    Behavior on shownOpacity {
        SequentialAnimation {
            PauseAnimation { duration: arrival.look.delay }
            NumberAnimation { duration: arrival.look.duration; easing: arrival.look.easing }
        }
    }
    Behavior on offset {
        SequentialAnimation {
            PauseAnimation { duration: arrival.look.delay }
            NumberAnimation { duration: arrival.look.duration; easing: arrival.look.easing }
        }
    }
}
