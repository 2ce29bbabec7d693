import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look

// The settings window: fixed 720 by 580, frameless with its own window buttons, never opened
// at launch. Its pages come with the settings views.
ApplicationWindow {
    id: window
    required property QtObject app
    required property QtObject registry

    title: "Settings"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 720
    height: 580
    minimumWidth: 720
    maximumWidth: 720
    minimumHeight: 580
    maximumHeight: 580
    color: Theme.backdrop
    font: Theme.font(TextRole.body)

    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }

    Backdrop { anchors.fill: parent }
    WindowFrame { window: window; resizable: false }
    Rectangle {
        x: 200
        width: parent.width - 200
        height: parent.height
        color: Theme.canvasShade
        Hairline { edge: Qt.LeftEdge; color: Theme.separator }
        RoleText {
            x: 20; y: 20
            role: TextRole.title
            text: window.app ? window.app.settingsPane : ""
        }
    }
    WindowButtons { window: window; canZoom: false }
}
