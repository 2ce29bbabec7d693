import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Window
import Korvanta.Pane

// The chat column's content: a header, and under it the chat of the page on screen (its kept
// transcripts, or what stands in for them while its agent tool is missing, the background task
// line and the composer), or the project's session list while no set or icon page shows. Every
// rule is the column's, the header's and the composer block's.
Item {
    id: pane
    required property QtObject model
    // The application model, when there is one (the options popover's image-model choice and the
    // requirements sheet).
    property QtObject app: null
    // The slot the session list stands in: shown while no page shows a chat, built the first time
    // it shows and kept after. `sessionList` is the list's component; it is made with the
    // properties `project` (the project model) and `shown`.
    property Component sessionList: null
    readonly property alias column: column
    readonly property alias sessionSlot: sessionSlot

    ChatColumn {
        id: column
        project: pane.model
    }

    PaneHeader {
        id: headerModel
        session: column.scoped ? column.current : null
        project: pane.model
    }

    ChatStates {
        id: chatStates
        session: column.current
        requirements: pane.app ? pane.app.requirements : null
    }

    Item {
        id: chat
        objectName: "chatStack"
        y: header.height
        width: parent.width
        height: parent.height - header.height
        opacity: column.scoped ? 1 : 0
        enabled: column.scoped
        visible: column.current !== null
        Accessible.ignored: !column.scoped

        Item {
            id: transcripts
            width: parent.width
            height: line.y
            visible: !chatStates.missing
            Repeater {
                model: column
                delegate: ChatTranscript {
                    objectName: "chatTranscript"
                    width: transcripts.width
                    height: transcripts.height
                }
            }
        }

        MissingAgentView {
            objectName: "missingAgent"
            width: parent.width
            height: line.y
            visible: chatStates.missing
            model: chatStates
        }

        BackgroundLine {
            id: line
            z: 1
            width: parent.width
            y: composer.y - height
            session: column.current
        }

        ComposerBox {
            id: composer
            width: parent.width
            anchors.bottom: parent.bottom
            session: column.current
            project: pane.model
            app: pane.app
            active: column.scoped
        }
    }

    Item {
        id: sessionSlot
        objectName: "sessionListSlot"
        property bool listed: false
        y: header.height
        width: parent.width
        height: parent.height - header.height
        opacity: column.scoped ? 0 : 1
        enabled: !column.scoped
        Accessible.ignored: column.scoped
        onEnabledChanged: if (enabled) listed = true
        Component.onCompleted: if (enabled) listed = true
        Loader {
            anchors.fill: parent
            active: sessionSlot.listed && pane.sessionList !== null
            sourceComponent: pane.sessionList
            onLoaded: {
                item.project = Qt.binding(() => pane.model)
                item.shown = Qt.binding(() => !column.scoped)
            }
        }
    }

    // The rows scrolled under the header fade out towards it.
    Rectangle {
        objectName: "headerFade"
        y: header.height
        width: parent.width
        height: 16
        visible: column.scoped
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.canvasShade }
            GradientStop { position: 1; color: Theme.at(Theme.canvasShade, 0) }
        }
    }

    ChatHeader {
        id: header
        objectName: "chatHeader"
        width: parent.width
        model: headerModel
        // The window's menu button (and the window buttons at the right edge) stand at the
        // window's top-trailing corner, over this end.
        trailingInset: 28 + (WindowControls.trailingInset > 0 ? WindowControls.trailingInset : 16)
        onClose: pane.model.chatPaneOpen = false
    }
}
