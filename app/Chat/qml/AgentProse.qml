import QtQuick
import Korvanta.Look

// Agent prose: raw while it streams, then its Markdown styles (escaped rich text from the
// transcript's cache). Links open only for http, https and mailto (the chat checks again).
Item {
    id: view
    required property string text
    required property string prose
    required property bool streaming
    property var chat: null

    implicitHeight: view.text.length > 0 ? body.implicitHeight : 0
    visible: view.text.length > 0

    ReadOnlyText {
        id: body
        objectName: "prose"
        x: 0
        width: Math.max(0, view.width - 20)
        chat: view.chat
        textFormat: view.streaming || view.prose.length === 0 ? TextEdit.PlainText : TextEdit.RichText
        text: view.streaming || view.prose.length === 0 ? view.text : view.prose
        onLinkActivated: (link) => { if (view.chat) view.chat.openLink(link) }

        HoverHandler {
            cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }
}
