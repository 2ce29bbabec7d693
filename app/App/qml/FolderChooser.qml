import QtQuick
import QtQuick.Dialogs

// The main window's folder chooser. A file of its own, loaded by address the first time the
// chooser is asked for: the dialogs' module and its libraries load then, not with the window.
Item {
    id: chooser
    required property QtObject commands
    readonly property alias dialog: dialog

    FolderDialog {
        id: dialog
        objectName: "folderDialog"
        // The chooser has no message line: its title carries the message.
        title: chooser.commands.openPanelMessage
        acceptLabel: chooser.commands.openPanelPrompt
        onAccepted: chooser.commands.openChosen(selectedFolder)
    }
}
