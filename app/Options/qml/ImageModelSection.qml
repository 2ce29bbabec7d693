import QtQuick
import Korvanta.Look

// The popover's last section: the image provider chips (a provider without a key leads to the
// settings), the chosen provider's model row and the lines under it.
Column {
    id: section
    property QtObject popover
    property QtObject images
    readonly property alias modelRow: row
    signal leave(string provider)

    OptionChips {
        objectName: "imageSection"
        width: section.width
        title: "Image Model"
        namePrefix: "image:"
        entries: section.popover ? section.popover.imageChips : null
        onPicked: chipId => {
            if (section.popover.pickImage(chipId))
                section.leave(chipId)
        }
    }
    ProviderModelRow {
        id: row
        width: section.width
        popover: section.popover
        images: section.images
    }
    Repeater {
        model: section.popover ? section.popover.imageRow.details : []
        delegate: DetailLine {
            required property string modelData
            objectName: "detailLine"
            width: section.width
            text: modelData
        }
    }
}
