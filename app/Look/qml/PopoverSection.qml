import QtQuick
import Korvanta.Look

// A titled section of chips: a 22-pixel header (caption and an optional trailing item), then
// the chips wrapping with spacing 6.
Column {
    id: section
    property string title
    property Component trailing
    default property alias chips: flow.data

    spacing: 8

    Item {
        width: section.width
        height: 22
        SectionLabel {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: trailingSlot.left
            anchors.rightMargin: 8
            text: section.title
        }
        Loader {
            id: trailingSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: section.trailing
        }
    }
    ChipFlow {
        id: flow
        width: section.width
        spacing: 6
    }
}
