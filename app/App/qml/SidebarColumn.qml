import QtQuick
import Korvanta.Look

// What fills the sidebar column: the project's sidebar. Until it arrives, an empty column with
// the project's name at its top.
Item {
    id: column
    required property QtObject model
    required property QtObject screen
    required property QtObject commands

    objectName: "sidebarPlaceholder"

    RoleText {
        x: 16
        y: 60
        width: parent.width - 32
        role: TextRole.section
        color: Theme.textSecondary
        text: column.model ? column.model.name : ""
    }
}
