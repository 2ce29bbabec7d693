import QtQuick
import Korvanta.Look

// The card of the background tasks: one row per task (marker, title, latest activity, and its
// running time or how it ended) on the floating panel. Takes no pointer input.
Panel {
    id: card
    property QtObject entries

    cornerRadius: 12
    padding: 12
    implicitHeight: rows.implicitHeight + 24

    contentItem: Column {
        id: rows
        spacing: 10
        Repeater {
            model: card.entries
            delegate: TaskEntry {
                width: rows.width
            }
        }
    }
}
