import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Shell

// The project switcher's list: the open project (checked), the other recent folders, and
// "Open Folder…". Choosing anything closes the popover first; the opening follows. It opens with
// the keyboard's cursor on the open project's row; Up and Down go from row to row (Home and End
// to the first and the last), scrolling the list to the row.
Item {
    id: popover
    property QtObject app
    property QtObject commands
    property QtObject project
    readonly property alias recents: recentList
    readonly property alias scrollArea: scroll
    signal dismissed()

    implicitWidth: recentList.popoverWidth
    implicitHeight: stack.implicitHeight + 2 * 12

    // The rows in the order they read.
    function choiceRows() {
        const found = [currentRow]
        for (let i = 0; i < recentRows.count; ++i) {
            const recent = recentRows.itemAt(i)
            if (recent)
                found.push(recent.choice)
        }
        found.push(openFolderRow)
        return found
    }
    // The keyboard's cursor on the first row.
    function focusFirst() { popover.focusRow(currentRow) }
    function focusRow(row) {
        row.forceActiveFocus(Qt.OtherFocusReason)
        if (Panels.inside(row, scroll.contentItem)) {
            const top = row.mapToItem(scroll.contentItem, 0, 0).y
            if (top < scroll.contentY)
                scroll.contentY = top
            else if (top + row.height > scroll.contentY + scroll.height)
                scroll.contentY = top + row.height - scroll.height
        }
    }
    // Moves the cursor `step` rows on (negative: back), stopping at the ends.
    function moveBy(step) {
        const rows = popover.choiceRows()
        let at = rows.findIndex(row => row.activeFocus)
        at = at < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, at + step))
        popover.focusRow(rows[at])
    }
    Keys.onUpPressed: popover.moveBy(-1)
    Keys.onDownPressed: popover.moveBy(1)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            const rows = popover.choiceRows()
            popover.focusRow(event.key === Qt.Key_Home ? rows[0] : rows[rows.length - 1])
            event.accepted = true
        }
    }

    RecentProjectList {
        id: recentList
        paths: popover.app ? popover.app.otherRecents : []
    }

    Column {
        id: stack
        x: 12
        y: 12
        width: parent.width - 24

        SectionLabel {
            text: "Projects"
            bottomPadding: 8
        }

        Flickable {
            id: scroll
            objectName: "recentScroll"
            width: parent.width
            height: recentList.scrollHeight
            contentHeight: rows.height
            clip: true
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            Column {
                id: rows
                width: scroll.width
                spacing: 4
                PopoverChoiceRow {
                    id: currentRow
                    objectName: "currentProjectRow"
                    width: rows.width
                    text: popover.project ? popover.project.name : ""
                    current: true
                    glyph: Component {
                        ProjectSwatch { color: popover.project ? popover.project.projectColor : "gray" }
                    }
                    onClicked: popover.dismissed()
                    HelpTip {
                        visible: currentRow.hovered
                        text: popover.project ? popover.project.rootPath : ""
                    }
                }
                Repeater {
                    id: recentRows
                    model: recentList
                    delegate: RecentProjectRow {
                        width: rows.width
                        app: popover.app
                        onDismissed: popover.dismissed()
                    }
                }
            }
        }

        PopoverRule { width: parent.width }

        PopoverChoiceRow {
            id: openFolderRow
            objectName: "openFolderRow"
            width: parent.width
            text: "Open Folder\u2026"
            glyph: Component {
                Symbol {
                    name: "folder.badge.plus"
                    size: 12
                    color: Theme.textSecondary
                }
            }
            onClicked: {
                popover.dismissed()
                const commands = popover.commands
                Qt.callLater(() => { if (commands) commands.openFolder() })
            }
        }
    }
}
