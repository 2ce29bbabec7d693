import QtQuick
import QtQuick.Window
import Korvanta.Look
import Korvanta.App

// The session list as the chat pane shows it: a pane-wide column on the window's ink.
Window {
    id: root
    property QtObject project
    property bool shown: true
    readonly property alias list: list

    width: 340
    height: 640
    color: Theme.ink
    title: "Sessions"

    SessionList {
        id: list
        objectName: "sessionList"
        anchors.fill: parent
        project: root.project
        shown: root.shown
    }
}
