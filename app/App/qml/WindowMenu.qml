import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Window

// The window's menus (File, View, Help) behind a round button at the top-trailing corner, and
// the keys of their commands, which work whether the menu is open or not.
Item {
    id: menus
    required property QtObject commands
    // The update checker, for "Check for Updates…"; none leaves the item disabled.
    property QtObject updater: null
    signal settingsRequested()
    signal quitRequested()

    readonly property bool hasProject: commands.hasProject
    property alias menu: rootMenu

    anchors.top: parent.top
    anchors.right: parent.right
    // Clear of the window buttons at the right edge.
    readonly property real trailingMargin: (WindowControls.trailingInset > 0 ? WindowControls.trailingInset : 16)
    width: 28 + trailingMargin
    height: 52

    GlassCircleButton {
        id: menuButton
        objectName: "menuButton"
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: menus.trailingMargin
        symbol: "ellipsis"
        glyphSize: 14
        help: "Menu"
        tipHeld: rootMenu.visible
        onActivated: rootMenu.popup(menuButton, menuButton.width - rootMenu.width, menuButton.height + 6)
    }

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

    component KitMenuPanel: Menu {
        id: panel
        // The menu this one opens from, for a submenu, and the window's width.
        property Menu opener: null
        property real windowWidth: 0
        // The widest row sets the width, never less than 220.
        readonly property real widestRow: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const row = itemAt(i)
                if (row)
                    widest = Math.max(widest, row.implicitWidth)
            }
            return widest
        }
        implicitWidth: Math.max(220, widestRow + leftPadding + rightPadding)
        delegate: Component { KitItem {} }
        cascade: true
        overlap: 0
        padding: 5
        background: Rectangle {
            radius: 8
            color: Theme.elevated
            border.width: 1
            border.color: Theme.ring
        }
        // The menus hang from the window's top-right corner, so a submenu opens beside its row
        // on the left: the room right of the menu it opens from is kept out of its bounds, and
        // the menu flips to that menu's left instead of covering it.
        onAboutToShow: {
            if (opener !== null && opener.background !== null && windowWidth > 0)
                rightMargin = windowWidth - opener.background.mapToItem(null, 0, 0).x
        }
    }

    KitMenuPanel {
        id: rootMenu
        objectName: "rootMenu"

        KitMenuPanel {
            id: fileMenu
            opener: rootMenu
            windowWidth: menus.Window.width
            objectName: "fileMenu"
            title: "File"
            Command { objectName: "newSet"; text: "New Set"; key: "newSet"; enabled: menus.hasProject; onTriggered: menus.commands.newSet() }
            Command { objectName: "openFolder"; text: "Open Folder…"; key: "openFolder"; onTriggered: menus.commands.openFolder() }
            KitMenuPanel {
                id: recentMenu
                opener: fileMenu
                windowWidth: menus.Window.width
                objectName: "openRecent"
                title: "Open Recent"
                Instantiator {
                    model: menus.commands.recentPaths
                    delegate: KitItem {
                        required property int index
                        required property string modelData
                        text: menus.commands.recentTitles[index] ?? modelData
                        onTriggered: menus.commands.openRecent(modelData)
                    }
                    onObjectAdded: (index, object) => recentMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => recentMenu.removeItem(object)
                }
                KitSeparator {}
                Command { objectName: "clearRecents"; text: "Clear Menu"; enabled: menus.commands.recentPaths.length > 0; onTriggered: menus.commands.clearRecents() }
            }
            KitSeparator {}
            Command { objectName: "revealStateFolder"; text: "Reveal .korvanta in File Manager"; enabled: menus.hasProject; onTriggered: menus.commands.revealStateFolder() }
            Command { objectName: "reloadProject"; text: "Reload Project"; enabled: menus.hasProject; onTriggered: menus.commands.reloadProject() }
        }

        KitMenuPanel {
            id: viewMenu
            opener: rootMenu
            windowWidth: menus.Window.width
            objectName: "viewMenu"
            title: "View"
            Command { objectName: "showLibrary"; text: "Library"; key: "showLibrary"; enabled: menus.hasProject; onTriggered: menus.commands.showLibrary() }
            Command { objectName: "showFavorites"; text: "Favorites"; key: "showFavorites"; enabled: menus.hasProject; onTriggered: menus.commands.showFavorites() }
            Command { objectName: "showArchived"; text: "Archived"; key: "showArchived"; enabled: menus.hasProject; onTriggered: menus.commands.showArchived() }
            KitSeparator {}
            Command { objectName: "toggleSidebar"; text: menus.commands.sidebarTitle; key: "toggleSidebar"; enabled: menus.hasProject; onTriggered: menus.commands.toggleSidebar() }
            Command { objectName: "toggleChatPane"; text: menus.commands.chatTitle; key: "toggleChatPane"; enabled: menus.hasProject; onTriggered: menus.commands.toggleChatPane() }
            KitSeparator {}
            Command { objectName: "previewInDock"; text: "Preview as Window Icon"; key: "previewInDock"; enabled: menus.hasProject; onTriggered: menus.commands.previewInDock() }
            Command { objectName: "stopDockPreview"; text: "Stop Window Icon Preview"; enabled: menus.commands.dockShowing; onTriggered: menus.commands.stopDockPreview() }
        }

        KitMenuPanel {
            id: helpMenu
            opener: rootMenu
            windowWidth: menus.Window.width
            objectName: "helpMenu"
            title: "Help"
            Command { objectName: "site"; text: "Korvanta Website"; onTriggered: menus.commands.openLink("site") }
            Command { objectName: "welcome"; text: "Welcome to Korvanta"; onTriggered: menus.commands.showWelcome() }
            Command { objectName: "checkRequirements"; text: "Check Requirements…"; onTriggered: menus.commands.checkRequirements() }
            Command { objectName: "requirementsPage"; text: "What Korvanta Needs"; onTriggered: menus.commands.openLink("requirements") }
            KitSeparator {}
            Command { objectName: "reportProblem"; text: "Report a Problem…"; onTriggered: menus.commands.openLink("report") }
            KitSeparator {}
            Command { objectName: "privacy"; text: "Privacy Policy"; onTriggered: menus.commands.openLink("privacy") }
            Command { objectName: "terms"; text: "Terms"; onTriggered: menus.commands.openLink("terms") }
            KitSeparator {}
            Command { objectName: "checkForUpdates"; text: "Check for Updates…"; enabled: menus.updater !== null && menus.updater.canCheck; onTriggered: menus.updater.checkForUpdates() }
        }

        KitSeparator {}
        Command { objectName: "settings"; text: "Settings…"; key: "settings"; onTriggered: menus.settingsRequested() }
        Command { objectName: "quit"; text: "Quit"; key: "quit"; onTriggered: menus.quitRequested() }
    }

    // The keys of the commands: active with the menu closed.
    component CommandKey: Shortcut {
        property string command
        sequence: WindowKeys.sequence(command)
        context: Qt.WindowShortcut
    }
    CommandKey { command: "newSet"; enabled: menus.hasProject; onActivated: menus.commands.newSet() }
    CommandKey { command: "openFolder"; onActivated: menus.commands.openFolder() }
    CommandKey { command: "showLibrary"; enabled: menus.hasProject; onActivated: menus.commands.showLibrary() }
    CommandKey { command: "showFavorites"; enabled: menus.hasProject; onActivated: menus.commands.showFavorites() }
    CommandKey { command: "showArchived"; enabled: menus.hasProject; onActivated: menus.commands.showArchived() }
    CommandKey { command: "toggleSidebar"; enabled: menus.hasProject; onActivated: menus.commands.toggleSidebar() }
    CommandKey { command: "toggleChatPane"; enabled: menus.hasProject; onActivated: menus.commands.toggleChatPane() }
    CommandKey { command: "previewInDock"; enabled: menus.hasProject; onActivated: menus.commands.previewInDock() }
}
