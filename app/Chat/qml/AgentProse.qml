import QtQuick
import Korvanta.Look

// Agent prose: raw while it streams, then its Markdown styles (escaped rich text from the
// transcript's cache). Links open only for http, https and mailto (the chat checks again).
// While it streams, the raw text stands a paragraph to a field: the paragraph still growing has
// a field of its own, bound to the row's last paragraph, so a growth lays out again only that
// paragraph and runs no script; the paragraphs before it are placed when one is closed.
Item {
    id: view
    required property string text
    required property string settled
    required property string tail
    required property string prose
    required property bool streaming
    property var chat: null

    // Without a word yet it takes no room.
    readonly property bool shows: view.streaming ? view.tail.length > 0 || view.settled.length > 0
                                                 : view.text.length > 0

    implicitHeight: view.shows ? (view.streaming ? paragraphs.implicitHeight : body.implicitHeight) : 0
    visible: view.shows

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

            // The closed paragraphs the fields hold. Each keeps the first of the two line breaks
            // that end it: a field of its own starts a new line, so the fields stacked show the
            // text as one field would.
            ListModel {
                id: parts
            }

            // What the fields hold, as the model was last given it.
            property var placed: []

            function place() {
                // The settled text ends with the first break of the blank line that closed it.
                const pieces = view.settled.length > 0 ? view.settled.slice(0, -1).split("\n\n") : []
                for (let i = 0; i < pieces.length; ++i) {
                    const part = pieces[i] + "\n"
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
                function onSettledChanged() { column.place() }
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

            ReadOnlyText {
                objectName: "prosePart"
                width: column.width
                chat: view.chat
                text: view.tail

                HoverHandler {
                    cursorShape: Qt.IBeamCursor
                }
            }
        }
    }
}
