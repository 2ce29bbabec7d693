import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look
import Korvanta.Window
import Korvanta.Composer

// The chat column's content: a header, and under it the chat of the page on screen (its kept
// transcripts, the background task line and the composer). Every rule is the column's.
Item {
    id: pane
    required property QtObject model

    ChatColumn {
        id: column
        project: pane.model
    }

    Item {
        id: header
        objectName: "chatHeader"
        width: parent.width
        height: 44
        RoleText {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.section
            color: Theme.textSecondary
            text: column.scoped ? "Chat" : "Sessions"
        }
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
            Repeater {
                model: column
                delegate: ChatTranscript {
                    width: transcripts.width
                    height: transcripts.height
                }
            }
        }

        BackgroundLine {
            id: line
            z: 1
            width: parent.width
            y: composer.y - height
            session: column.current
        }

        ComposerDropArea {
            id: composer
            objectName: "composerMargin"
            controller: field.controller
            width: parent.width
            height: box.height + 24
            anchors.bottom: parent.bottom

            Rectangle {
                id: box
                x: 12
                y: 12
                width: parent.width - 24
                height: 10 + field.height + 8 + 28
                radius: 18
                color: Theme.field
                border.width: 1
                border.color: Theme.ring

                ComposerField {
                    id: field
                    x: 10
                    y: 10
                    width: parent.width - 18
                    session: column.current
                    placeholder: "Describe a direction, or ask for changes"
                    isEnabled: column.scoped && column.current !== null && !column.current.busy
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 18
                    color: Theme.at(Theme.blue, 0.08)
                    border.width: 1.5
                    border.color: Theme.at(Theme.blue, 0.75)
                    visible: composer.hovering || field.controller.dragHover
                }
            }
        }
    }
}
