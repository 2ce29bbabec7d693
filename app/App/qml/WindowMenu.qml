import QtQuick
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
    // The menus, made the first time the button opens them; null until then.
    readonly property QtObject menu: menuLoader.item ? menuLoader.item.menu : null

    function openMenu() {
        if (menuLoader.item === null)
            menuLoader.setSource("WindowMenuPanel.qml", { commands: menus.commands, updater: menus.updater })
        const root = menus.menu
        if (root !== null)
            root.popup(menuButton, menuButton.width - root.width, menuButton.height + 6)
    }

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
        tipHeld: menus.menu !== null && menus.menu.visible
        onActivated: menus.openMenu()
    }

    // The menus, loaded the first time the button opens them.
    Loader { id: menuLoader }
    Connections {
        target: menuLoader.item
        function onSettingsRequested() { menus.settingsRequested() }
        function onQuitRequested() { menus.quitRequested() }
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
