import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Shell

// The project switcher's list: the open project (checked), the other recent folders, and
// "Open Folder…". Choosing anything closes the popover first; the opening follows.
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
