import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Korvanta.Look

// The settings window: fixed 720 by 580, frameless with its own window buttons, never opened
// at launch. It shows the page the application model names; closing it keeps that page for the
// next opening.
ApplicationWindow {
    id: window
    required property QtObject app
    required property QtObject registry
    // The update checker, the link opener and the notice of links that did not open; the pages
    // do without them when absent.
    property QtObject updater: null
    property QtObject links: null
    property QtObject linkNotice: null
    readonly property alias view: content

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
    // A result waiting for this window, or a check it asked for, goes to the main window once it
    // closes.
    onVisibleChanged: if (!visible && updater !== null) updater.windowClosed("settings")

    Backdrop { anchors.fill: parent }
    WindowFrame { window: window; resizable: false }
    // Escape closes the window once nothing inside took it: an open menu, dialog or sheet, and a
    // key field being edited, each take their own Escape first.
    FocusScope {
        objectName: "settingsKeys"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: (event) => {
            event.accepted = true
            window.close()
        }
        SettingsView {
            id: content
            anchors.fill: parent
            app: window.app
            updater: window.updater
            links: window.links
        }
    }
    WindowButtons { window: window; canZoom: false }
    FocusRing { window: window }
    LinkFailureNotice { links: window.linkNotice; windowName: "settings" }
    UpdateDialog { updater: window.updater; windowName: "settings" }
}
