import QtQuick
import QtQuick.Dialogs

// The folder chooser the application model asks for (`showOpenPanel`): starts beside the open
// project and hands the chosen folder to `open`. One per window.
FolderDialog {
    id: dialog
    property QtObject app

    title: app ? app.openPanelMessage : ""
    acceptLabel: app ? app.openPanelPrompt : "Open"

    function show() {
        const start = app ? app.openPanelFolder() : ""
        if (start.length > 0)
            currentFolder = "file://" + start.split("/").map(encodeURIComponent).join("/")
        open()
    }

    onAccepted: {
        if (!app)
            return
        const url = selectedFolder.toString()
        app.open(decodeURIComponent(url.replace(/^file:\/\//, "")))
    }

    property Connections requests: Connections {
        target: dialog.app
        ignoreUnknownSignals: true
        function onOpenPanelRequested() { dialog.show() }
    }
}
