import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Library

// The open Arrange panel's rows: the header with its close button, the filter, the sort chips,
// the size slider and the names switch. Every control writes straight into the project.
Column {
    id: panel
    required property ArrangeControls arrange
    required property QtObject project

    Item {
        width: panel.width
        height: 24
        RoleText {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.heading
            color: Theme.textPrimary
            text: "Arrange"
        }
        GlassSegmentButton {
            id: closeButton
            objectName: "arrangeClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            frameWidth: 24
            frameHeight: 24
            symbol: "xmark"
            symbolSize: 10
            Accessible.name: "Close"
            onClicked: panel.arrange.close()
            HelpTip {
                visible: closeButton.hovered
                text: "Close"
            }
        }
    }
    Item { width: 1; height: 10 }

    FilterBlock {
        width: panel.width
        filters: FilterOptions { project: panel.project }
    }

    PopoverRule { width: panel.width }
    PopoverSection {
        width: panel.width
        title: "Sort"
        Repeater {
            model: panel.arrange.sorts
            delegate: PopoverChip {
                required property var modelData
                objectName: "sortChip"
                text: modelData.title
                symbol: modelData.symbol
                chosen: panel.arrange.sort === modelData.value
                Accessible.name: modelData.title
                onClicked: panel.arrange.chooseSort(modelData.value)
            }
        }
    }
    PopoverRule { width: panel.width }

    Row {
        width: panel.width
        height: 22
        spacing: 10
        SectionLabel {
            id: sizeLabel
            anchors.verticalCenter: parent.verticalCenter
            text: "Size"
        }
        SizeSliderView {
            objectName: "sizeSlider"
            anchors.verticalCenter: parent.verticalCenter
            width: 120
            project: panel.project
        }
        Item {
            width: Math.max(8, panel.width - sizeLabel.width - 120 - namesLabel.width - names.width - 4 * 10)
            height: 1
        }
        SectionLabel {
            id: namesLabel
            anchors.verticalCenter: parent.verticalCenter
            text: "Names"
        }
        Switch {
            id: names
            objectName: "namesSwitch"
            anchors.verticalCenter: parent.verticalCenter
            text: "Show names"
            Accessible.name: "Show names"
            checked: panel.arrange.names
            onToggled: {
                panel.arrange.names = checked
                checked = Qt.binding(() => panel.arrange.names)
            }
            padding: 0
            implicitWidth: 32
            implicitHeight: 18
            indicator: Rectangle {
                width: 32
                height: 18
                radius: 9
                color: names.checked ? Theme.blue : Qt.rgba(1, 1, 1, 0.16)
                Rectangle {
                    x: names.checked ? parent.width - width - 2 : 2
                    y: 2
                    width: 14
                    height: 14
                    radius: 7
                    color: "white"
                    Behavior on x { NumberAnimation { duration: Motion.duration(0.12) } }
                }
            }
            contentItem: Item {}
        }
    }
}
