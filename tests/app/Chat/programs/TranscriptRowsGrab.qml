import QtQuick
import QtQuick.Window
import Korvanta.Look
import Korvanta.Rows

// A chat column's transcript as the chat pane will hold it: the row delegates over a real chat's
// row model, 12 px between rows, 16 px from the column's edges.
Window {
    id: window
    required property var chat

    width: 372
    height: 900
    visible: true
    color: Theme.canvasDeep
    title: "Transcript rows"

    ListView {
        id: list
        objectName: "transcript"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        clip: true
        cacheBuffer: 100000
        model: window.chat.rowModel
        delegate: TranscriptRow {
            width: ListView.view.width
            chat: window.chat
            rows: window.chat.rowModel
        }
    }
}
