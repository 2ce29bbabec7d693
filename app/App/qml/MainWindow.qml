import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look
import Korvanta.Window

// The project window: frameless, with its own window buttons, a top band that moves it and
// edges that resize it. Closing it asks the quit flow first; the close waits for the answer.
ApplicationWindow {
    id: window
    required property QtObject app
    required property QtObject quitFlow
    required property QtObject registry
    // The update checker and the notice of links that did not open; none in tests that leave
    // them out.
    property QtObject updater: null
    property QtObject linkNotice: null

    title: app && app.project ? app.project.name : "Korvanta"
    flags: Qt.Window | Qt.FramelessWindowHint
    minimumWidth: 960
    minimumHeight: 600
    width: 1180
    height: 740
    color: Theme.backdrop
    font: Theme.font(TextRole.body)

    onClosing: (close) => { close.accepted = window.quitFlow.closeRequested() }

    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: window.quitFlow.requestQuit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }
    Shortcut { sequence: "Ctrl+,"; context: Qt.ApplicationShortcut; onActivated: window.registry.open("settings") }

    Connections {
        target: window.quitFlow
        function onAskRequested() {
            window.show()
            window.raise()
        }
    }
    // The requirements sheet is this window's: asked for from the settings window's Image Model
    // page, it comes to the front with its window instead of opening behind (a background launch
    // stays where it is).
    readonly property bool sheetShown: rootView.sheetShown
    onSheetShownChanged: if (sheetShown && !(app && app.background) && !window.active) {
        window.raise()
        window.requestActivate()
    }

    WindowFrame { window: window }

    RootView {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        app: window.app
        window: window
    }

    WindowMenu {
        id: windowMenu
        objectName: "windowMenu"
        commands: rootView.commands
        updater: window.updater
        onSettingsRequested: window.registry.open("settings")
        onQuitRequested: window.quitFlow.requestQuit()
    }

    // The folder chooser, made the first time it is asked for. One modal panel at a time: while
    // another is up (the requirements sheet), the chooser opens once it closes.
    Loader { id: folderChooser }
    Connections {
        target: rootView.commands
        function onOpenPanelRequested() {
            Panels.whenFree(rootView, () => window.showChooser())
        }
    }
    function showChooser() {
        if (folderChooser.item === null)
            folderChooser.setSource("FolderChooser.qml", { commands: rootView.commands })
        const chooser = folderChooser.item
        // A chooser whose implementation did not load stays shut: say so.
        if (chooser === null) {
            rootView.commands.openPanelFailed()
            return
        }
        chooser.show(rootView.commands.openPanelFolder())
        if (!chooser.dialog.visible)
            rootView.commands.openPanelFailed()
    }

    WindowButtons { window: window }
    FocusRing { window: window }
    // The notice and the dialogs are made the first time they have something to show, from
    // files loaded by address then.
    Loader {
        id: linkNoticeLoader
        anchors.fill: parent
        z: 1000
        property bool needed: false
        active: needed || (window.linkNotice !== null && window.linkNotice.address.length > 0)
        onLoaded: needed = true
        Component.onCompleted: setSource("LinkFailureNotice.qml", { links: window.linkNotice, windowName: "main" })
    }
    // The notice stays clear of the buttons along the bottom of the screen shown.
    Binding {
        target: linkNoticeLoader.item
        when: linkNoticeLoader.item !== null
        property: "bottomInset"
        value: rootView.bottomControls > 0 ? rootView.bottomControls + 8 : 16
    }
    Loader {
        property bool needed: false
        active: needed || window.quitFlow.asking
        onLoaded: needed = true
        Component.onCompleted: setSource("QuitDialogHost.qml", { flow: window.quitFlow })
    }
    Loader {
        property bool needed: false
        active: needed || (window.updater !== null && window.updater.presented)
        onLoaded: needed = true
        Component.onCompleted: setSource("UpdateDialogHost.qml", { updater: window.updater })
    }
}
