import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.App

// The project window's sidebar and chat pill on their own, over a stand-in application model
// that keeps its recent folders in memory.
ApplicationWindow {
    id: window
    required property QtObject project
    property alias app: fakeApp
    property alias commands: fakeCommands
    property alias registry: fakeRegistry
    readonly property alias sidebar: sidebar
    readonly property alias pill: pill

    width: 900
    height: 620
    color: Theme.backdrop
    font: Theme.font(TextRole.body)

    QtObject {
        id: fakeApp
        property var otherRecents: []
        property var opened: []
        function removeRecent(path) { otherRecents = otherRecents.filter(p => p !== path) }
        function open(path) { opened = opened.concat([path]) }
    }

    QtObject {
        id: fakeCommands
        property int folderChoosers: 0
        function openFolder() { folderChoosers += 1 }
    }

    QtObject {
        id: fakeRegistry
        property var opened: []
        function open(id) { opened = opened.concat([id]) }
    }

    Backdrop { anchors.fill: parent }

    SidebarView {
        id: sidebar
        width: 224
        height: parent.height
        project: window.project
        app: fakeApp
        commands: fakeCommands
        registry: fakeRegistry
    }

    Rectangle {
        // The content column's place.
        x: 224
        width: parent.width - 224
        height: parent.height
        color: Qt.rgba(1, 1, 1, 0.02)
        ChatPill {
            id: pill
            objectName: "chatPill"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            project: window.project
        }
    }
}
