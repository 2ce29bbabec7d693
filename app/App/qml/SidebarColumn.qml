import QtQuick
import QtQuick.Window

// What fills the sidebar column: the project's sidebar, with the application model for the
// project switcher, the window's commands for the folder chooser and the window registry for
// the settings button.
Item {
    id: column
    required property QtObject model
    required property QtObject screen
    required property QtObject commands

    SidebarView {
        objectName: "sidebar"
        anchors.fill: parent
        project: column.model
        app: column.commands ? column.commands.app : null
        commands: column.commands
        registry: column.Window.window ? column.Window.window.registry : null
    }
}
