import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Window

// The window's menus (File, View, Help): a file of its own, loaded by address the first time the
// menu button opens them, so the menus' files load then, not with the window. As a header bar's
// menu does, a submenu slides in over the menu it opens from, in its place and at its width
// (Right, Return or a click on its row), with a row back to that menu at its top (Left, or a
// click on that row); Escape closes them all.
Item {
    id: host
    required property QtObject commands
    // The update checker, for "Check for Updates…"; none leaves the item disabled.
    property QtObject updater: null
    signal settingsRequested()
    signal quitRequested()

    readonly property bool hasProject: commands.hasProject
    readonly property alias menu: rootMenu
    // Every panel is as wide as the widest row of them all, never less than 220, so a submenu
    // covers the menu it slides in over.
    readonly property real panelWidth: Math.max(220, rootMenu.widestRow, fileMenu.widestRow, recentMenu.widestRow,
                                                viewMenu.widestRow, helpMenu.widestRow) + 2 * 5

    // A command of the menus: its title, the name of its key in WindowKeys, and whether it can run.
    component Command: Action {
        property string key
        readonly property string keyText: key.length > 0 ? WindowKeys.text(key) : ""
    }

    component KitSeparator: MenuSeparator {
        contentItem: Rectangle { implicitHeight: 1; color: Theme.separator }
        topPadding: 5
        bottomPadding: 5
    }

    component KitItem: MenuItem {
        id: entry
        implicitHeight: 26
        leftPadding: 12
        rightPadding: 12
        // The row draws its own chevron and no check: the style's images would load every image
        // plugin of the system with the window.
        indicator: null
        arrow: null
        // The row measures its title, a gap and its key (or the submenu's chevron): the menu is
        // as wide as its widest row, so a title never runs into its key.
        readonly property real keyGap: 24
        contentItem: Item {
            implicitWidth: label.implicitWidth + entry.keyGap
                           + (entry.subMenu !== null ? chevron.width : keyLabel.implicitWidth)
            RoleText {
                id: label
                objectName: "menuRowTitle"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                width: Math.min(implicitWidth, parent.width - entry.keyGap
                                - (entry.subMenu !== null ? chevron.width : keyLabel.implicitWidth))
                role: TextRole.body
                text: entry.text
                color: entry.enabled ? Theme.textPrimary : Theme.textDisabled
            }
            RoleText {
                id: keyLabel
                objectName: "menuRowKey"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                role: TextRole.small
                text: entry.action && entry.action.keyText !== undefined ? entry.action.keyText : ""
                color: Theme.textTertiary
            }
            Symbol {
                id: chevron
                visible: entry.subMenu !== null
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                name: "chevron.right"
                size: 10
                color: Theme.textSecondary
            }
        }
        background: Rectangle {
            radius: 5
            color: entry.highlighted && entry.enabled ? Theme.fill : "transparent"
        }
    }

    // A submenu's first row: its title after a chevron pointing back; it brings back the menu
    // the submenu slid in over, its row current.
    component BackRow: MenuItem {
        id: back
        required property Menu panel
        objectName: "menuBack"
        implicitHeight: 26
        leftPadding: 8
        rightPadding: 12
        text: panel.title
        indicator: null
        arrow: null
        Accessible.name: "Back to " + (panel.opener ? panel.opener.title || "the menu" : "the menu")
        contentItem: Item {
            implicitWidth: backChevron.width + 6 + backTitle.implicitWidth
            Symbol {
                id: backChevron
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.left"
                size: 10
                color: Theme.textSecondary
            }
            RoleText {
                id: backTitle
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: backChevron.right
                anchors.leftMargin: 6
                role: TextRole.label
                text: back.text
                color: Theme.textPrimary
            }
        }
        background: Rectangle {
            radius: 5
            color: back.highlighted ? Theme.fill : "transparent"
        }
        // The row closes every menu as any row does; the menu it came from opens again after.
        onTriggered: back.panel.goBack()
    }

    component KitMenuPanel: Menu {
        id: panel
        // The menu this one opens from, for a submenu.
        property Menu opener: null
        // The widest row of this panel.
        readonly property real widestRow: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const row = itemAt(i)
                if (row)
                    widest = Math.max(widest, row.implicitWidth)
            }
            return widest
        }
        implicitWidth: host.panelWidth
        delegate: Component { KitItem {} }
        // Submenus slide in over this one rather than open beside it.
        cascade: false
        overlap: 0
        padding: 5
        background: Rectangle {
            radius: 8
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
        }
        // The menu this one slid in over comes back, the row that opened this one current.
        function goBack() {
            const from = panel.opener
            if (from === null)
                return
            let row = -1
            for (let i = 0; i < from.count; ++i) {
                const item = from.itemAt(i)
                if (item && item.subMenu === panel)
                    row = i
            }
            Qt.callLater(() => {
                from.open()
                from.currentIndex = row
            })
        }
        // A submenu stands where the menu it slid in over stands: its top on that menu's top
        // (the menus are equally wide, so its sides are on that menu's sides).
        onAboutToShow: {
            if (opener === null || opener.background === null || !host.Window.window)
                return
            const top = opener.background.mapToItem(null, 0, 0).y
            topMargin = top
            bottomMargin = Math.max(0, host.Window.height - top - implicitHeight)
        }
    }

    KitMenuPanel {
        id: rootMenu
        objectName: "rootMenu"

        KitMenuPanel {
            id: fileMenu
            opener: rootMenu
            objectName: "fileMenu"
            title: "File"
            BackRow { panel: fileMenu }
            Command { objectName: "newSet"; text: "New Set"; key: "newSet"; enabled: host.hasProject; onTriggered: host.commands.newSet() }
            Command { objectName: "openFolder"; text: "Open Folder…"; key: "openFolder"; onTriggered: host.commands.openFolder() }
            KitMenuPanel {
                id: recentMenu
                opener: fileMenu
                objectName: "openRecent"
                title: "Open Recent"
                BackRow { panel: recentMenu }
                Instantiator {
                    model: host.commands.recentPaths
                    delegate: KitItem {
                        required property int index
                        required property string modelData
                        text: host.commands.recentTitles[index] ?? modelData
                        onTriggered: host.commands.openRecent(modelData)
                    }
                    // After the row back.
                    onObjectAdded: (index, object) => recentMenu.insertItem(index + 1, object)
                    onObjectRemoved: (index, object) => recentMenu.removeItem(object)
                }
                KitSeparator {}
                Command { objectName: "clearRecents"; text: "Clear Menu"; enabled: host.commands.recentPaths.length > 0; onTriggered: host.commands.clearRecents() }
            }
            KitSeparator {}
            Command { objectName: "revealStateFolder"; text: "Reveal .korvanta in File Manager"; enabled: host.hasProject; onTriggered: host.commands.revealStateFolder() }
            Command { objectName: "reloadProject"; text: "Reload Project"; enabled: host.hasProject; onTriggered: host.commands.reloadProject() }
        }

        KitMenuPanel {
            id: viewMenu
            opener: rootMenu
            objectName: "viewMenu"
            title: "View"
            BackRow { panel: viewMenu }
            Command { objectName: "showLibrary"; text: "Library"; key: "showLibrary"; enabled: host.hasProject; onTriggered: host.commands.showLibrary() }
            Command { objectName: "showFavorites"; text: "Favorites"; key: "showFavorites"; enabled: host.hasProject; onTriggered: host.commands.showFavorites() }
            Command { objectName: "showArchived"; text: "Archived"; key: "showArchived"; enabled: host.hasProject; onTriggered: host.commands.showArchived() }
            KitSeparator {}
            Command { objectName: "toggleSidebar"; text: host.commands.sidebarTitle; key: "toggleSidebar"; enabled: host.hasProject; onTriggered: host.commands.toggleSidebar() }
            Command { objectName: "toggleChatPane"; text: host.commands.chatTitle; key: "toggleChatPane"; enabled: host.hasProject; onTriggered: host.commands.toggleChatPane() }
            KitSeparator {}
            Command { objectName: "previewInDock"; text: "Preview as Window Icon"; key: "previewInDock"; enabled: host.hasProject; onTriggered: host.commands.previewInDock() }
            Command { objectName: "stopDockPreview"; text: "Stop Window Icon Preview"; enabled: host.commands.dockShowing; onTriggered: host.commands.stopDockPreview() }
        }

        KitMenuPanel {
            id: helpMenu
            opener: rootMenu
            objectName: "helpMenu"
            title: "Help"
            BackRow { panel: helpMenu }
            Command { objectName: "site"; text: "Korvanta Website"; onTriggered: host.commands.openLink("site") }
            Command { objectName: "welcome"; text: "Welcome to Korvanta"; onTriggered: host.commands.showWelcome() }
            Command { objectName: "checkRequirements"; text: "Check Requirements…"; onTriggered: host.commands.checkRequirements() }
            Command { objectName: "requirementsPage"; text: "What Korvanta Needs"; onTriggered: host.commands.openLink("requirements") }
            KitSeparator {}
            Command { objectName: "reportProblem"; text: "Report a Problem…"; onTriggered: host.commands.openLink("report") }
            KitSeparator {}
            Command { objectName: "privacy"; text: "Privacy Policy"; onTriggered: host.commands.openLink("privacy") }
            Command { objectName: "terms"; text: "Terms"; onTriggered: host.commands.openLink("terms") }
            KitSeparator {}
            Command { objectName: "checkForUpdates"; text: "Check for Updates…"; enabled: host.updater !== null && host.updater.canCheck; onTriggered: host.updater.checkForUpdates() }
        }

        KitSeparator {}
        Command { objectName: "settings"; text: "Settings…"; key: "settings"; onTriggered: host.settingsRequested() }
        Command { objectName: "quit"; text: "Quit"; key: "quit"; onTriggered: host.quitRequested() }
    }
}
