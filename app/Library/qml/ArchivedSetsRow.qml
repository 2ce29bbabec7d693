import QtQuick
import Korvanta.Look
import Korvanta.Library

// The archive page's row of archived sets: one chip each, wrapping, each with a menu to restore
// the set or to ask before deleting it.
Item {
    id: row
    required property ArchivePage archive

    implicitHeight: flow.implicitHeight + 24

    ChipFlow {
        id: flow
        objectName: "archivedSets"
        x: row.archive.setsLeading
        y: 12
        width: Math.max(0, row.width - x - 16)
        spacing: 8
        Repeater {
            model: row.archive.sets
            delegate: ArchivedSetCapsule {
                id: chip
                required property string setID
                objectName: "archivedSet"
                onMenuAsked: (x, y) => {
                    if (!row.archive.prepareSetMenu(setID))
                        return
                    const at = mapToItem(row, x, y)
                    menu.popup(row, at.x, at.y)
                }
                onMenuKeyed: {
                    if (row.archive.prepareSetMenu(setID))
                        menu.popupByKeys(chip)
                }
            }
        }
    }

    Connections {
        target: row.archive
        function onSetMenuGone() { menu.close() }
    }
    KitMenu {
        id: menu
        objectName: "setMenu"
        content: row.archive.setMenu
    }
}
