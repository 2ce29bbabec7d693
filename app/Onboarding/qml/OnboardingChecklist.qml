import QtQuick

// The checklist of what the computer needs, one row per requirement, agents first, on a card
// the backdrop is cut out under.
CardBackground {
    id: card
    required property QtObject checklist

    objectName: "checklistCard"
    width: 520
    height: rows.implicitHeight
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    Column {
        id: rows
        width: parent.width
        Repeater {
            model: card.checklist ? card.checklist.rows : null
            ChecklistRow {
                onButtonPressed: card.checklist.pressButton(index)
            }
        }
    }
}
