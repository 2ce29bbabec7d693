import QtQuick
import Korvanta.Look
import Korvanta.Library

// The archive page: the archived sets' chips above the archived icons' grid (or its hint), and
// the confirmations before icons or a set are deleted for good.
Item {
    id: view
    property string kind
    property string setID
    property QtObject model
    // True while this grid lies under the icon detail view.
    property bool underIcon: false
    property bool flying: false

    objectName: "gridPage"

    ArchivePage {
        id: archive
        project: view.model
    }

    ArchivedSetsRow {
        id: setsRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: archive.sets.count > 0
        height: visible ? implicitHeight : 0
        archive: archive
    }

    // The keyboard between the grid and the detail view (see IconGrid).
    signal keyboardLeft()
    function takeKeyboard() { archiveGrid.takeKeyboard() }

    SetGridPage {
        id: archiveGrid
        objectName: "archiveGrid"
        onKeyboardLeft: view.keyboardLeft()
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: setsRow.bottom
        anchors.bottom: parent.bottom
        kind: view.kind
        model: view.model
        underIcon: view.underIcon
        flying: view.flying
    }

    ConfirmDialog {
        objectName: "deleteIconsDialog"
        asking: archive.askingIcons
        title: archive.iconsTitle
        message: archive.iconsMessage
        action: "Delete"
        onConfirmed: archive.confirmDeleteIcons()
        onDismissed: archive.dismissDeleteIcons()
    }

    ConfirmDialog {
        objectName: "deleteSetDialog"
        asking: archive.askingSet
        title: archive.setTitle
        message: archive.setMessage
        action: "Delete Set"
        onConfirmed: archive.confirmDeleteSet()
        onDismissed: archive.dismissDeleteSet()
    }
}
