import QtQuick
import Korvanta.Look

// Agent prose: raw while it streams, then its Markdown styles (escaped rich text from the
// transcript's cache). Links open only for http, https and mailto (the chat checks again).
// While it streams, the raw text stands a paragraph to a field, so a growth lays out again only
// the paragraph it lands in, not the whole reply.
Item {
    id: view
    required property string text
    required property string prose
    required property bool streaming
    property var chat: null

    implicitHeight: view.text.length > 0 ? (view.streaming ? paragraphs.implicitHeight : body.implicitHeight) : 0
    visible: view.text.length > 0

    ReadOnlyText {
        id: body
        objectName: "prose"
        x: 0
        width: Math.max(0, view.width - 20)
        visible: !view.streaming
        chat: view.chat
        textFormat: view.streaming || view.prose.length === 0 ? TextEdit.PlainText : TextEdit.RichText
        text: view.streaming ? "" : view.prose.length === 0 ? view.text : view.prose
        onLinkActivated: (link) => { if (view.chat) view.chat.openLink(link) }

        HoverHandler {
            cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }

    Loader {
        id: paragraphs
        x: 0
        width: Math.max(0, view.width - 20)
        active: view.streaming
        sourceComponent: Column {
            id: column

            // The paragraphs the fields hold. Each but the last keeps the first of the two line
            // breaks that end it: a field of its own starts a new line, so the fields stacked
            // show the text as one field would.
            ListModel {
                id: parts
            }

            // What the fields hold, as the model was last given it.
            property var placed: []

            function place() {
                const pieces = view.text.split("\n\n")
                const last = pieces.length - 1
                for (let i = 0; i <= last; ++i) {
                    const part = i < last ? pieces[i] + "\n" : pieces[i]
                    if (i >= column.placed.length) {
                        parts.append({"part": part})
                        column.placed.push(part)
                    } else if (column.placed[i] !== part) {
                        parts.setProperty(i, "part", part)
                        column.placed[i] = part
                    }
                }
                if (column.placed.length > pieces.length) {
                    parts.remove(pieces.length, column.placed.length - pieces.length)
                    column.placed.length = pieces.length
                }
            }

            Connections {
                target: view
                function onTextChanged() { column.place() }
            }
            Component.onCompleted: column.place()

            Repeater {
                model: parts
                delegate: ReadOnlyText {
                    required property string part
                    objectName: "prosePart"
                    width: column.width
                    chat: view.chat
                    text: part

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }
                }
            }
        }
    }
}
