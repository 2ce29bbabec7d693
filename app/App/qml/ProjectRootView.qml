import QtQuick
import Korvanta.Look
import Korvanta.Window

// One open project: nothing but the backdrop until its first read is applied, then the
// library shell; a failed first read shows the empty state with the reason. The project's key
// monitor lives as long as this view.
Item {
    id: view
    required property QtObject model
    required property QtObject screen
    required property QtObject commands
    required property var window

    KeyMonitor {
        objectName: "keyMonitor"
        window: view.window
        model: view.model
    }

    // Loaded by address: the library's files load with the project's first read, not with the
    // window.
    Loader {
        objectName: "libraryShellLoader"
        anchors.fill: parent
        active: view.model !== null && view.model.loaded
        Component.onCompleted: setSource("LibraryShell.qml", {
            model: view.model,
            screen: view.screen,
            commands: view.commands
        })
    }

    Loader {
        objectName: "loadFailed"
        anchors.fill: parent
        visible: view.model !== null && !view.model.loaded && view.model.loadError.length > 0
        active: visible
        sourceComponent: NoProjectView {
            message: view.model ? view.model.loadError : ""
            onOpenRequested: view.commands.openFolder()
        }
    }
}
