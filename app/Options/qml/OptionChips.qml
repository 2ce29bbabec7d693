import QtQuick
import Korvanta.Look

// A titled row of chips from a chip list model (roles chipId, title, glyph, help, on, usable);
// a click hands the chip's id to `picked`.
PopoverSection {
    id: section
    property QtObject entries
    // The chips' object names: the prefix and the chip's id.
    property string namePrefix: "chip:"
    signal picked(string chipId)

    Repeater {
        model: section.entries
        delegate: PopoverChip {
            id: chip
            required property string chipId
            required property string title
            required property string glyph
            required property string help
            required property bool on
            required property bool usable
            objectName: section.namePrefix + chipId
            text: title
            symbol: glyph
            chosen: on
            enabled: usable
            Accessible.name: title
            Accessible.description: help
            onClicked: section.picked(chipId)
            HelpTip {
                visible: chip.hovered && chip.help.length > 0
                text: chip.help
            }
        }
    }
}
