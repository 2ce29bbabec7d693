import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look

// The project window: frameless, with its own window buttons, a top band that moves it and
// edges that resize it. Closing it asks the quit flow first; the close waits for the answer.
ApplicationWindow {
    id: window
    required property QtObject app
    required property QtObject quitFlow
    required property QtObject registry

    title: "Korvanta"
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

    Backdrop { anchors.fill: parent }
    WindowFrame { window: window }

    // Until the project views arrive: the open project, else how to open one.
    Column {
        objectName: "placeholder"
        anchors.centerIn: parent
        spacing: 8
        width: 420
        RoleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.title
            text: window.app && window.app.project ? window.app.project.name : "Open a folder"
        }
        RoleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.small
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: window.app && !window.app.project ? window.app.error : ""
        }
    }

    WindowButtons { window: window }
    QuitDialog { flow: window.quitFlow }
}
