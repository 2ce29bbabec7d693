import QtQuick
import Korvanta.Look

// One transcript row, drawn by the view of its kind (user, text, tool, permission, question,
// notice, builds, footer: the order of ChatRowModel.Kind). A list's delegate: `model` is the
// row's roles, `chat` the chat that answers cards and opens packages, `rows` its row model.
// It adds no frame; above the view it leaves the `gap` the list gives it. Its width is the list's:
// the views wrap to it, so it has no width of its own to offer.
Item {
    id: row
    required property var model
    required property var chat
    required property var rows
    property real gap: 0

    implicitHeight: loader.implicitHeight + gap

    Loader {
        id: loader
        y: row.gap
        width: row.width
        sourceComponent: [userView, textView, toolView, permissionView, questionView, noticeView, buildsView,
            footerView][row.model.kind] ?? null
    }

    Component {
        id: userView
        UserBubble {
            bubble: row.model.bubble
            caption: row.model.caption
            chat: row.chat
        }
    }
    Component {
        id: textView
        AgentProse {
            text: row.model.text
            settled: row.model.settled
            tail: row.model.tail
            prose: row.model.prose
            streaming: row.model.streaming
            chat: row.chat
        }
    }
    Component {
        id: toolView
        ToolLine {
            rowID: row.model.rowID
            toolName: row.model.toolName
            summary: row.model.summary
            input: row.model.input
            result: row.model.result
            resultTitle: row.model.resultTitle
            glyph: row.model.glyph
            glyphColor: row.model.glyphColor
            expandable: row.model.expandable
            expanded: row.model.expanded
            rows: row.rows
            chat: row.chat
        }
    }
    Component {
        id: permissionView
        PermissionCard {
            requestID: row.model.requestID
            title: row.model.title
            requestText: row.model.requestText
            description: row.model.description
            answered: row.model.answered
            lines: row.model.lines
            chat: row.chat
        }
    }
    Component {
        id: questionView
        QuestionCard {
            rowID: row.model.rowID
            requestID: row.model.requestID
            title: row.model.title
            answered: row.model.answered
            sections: row.model.sections
            form: row.model.form
            lines: row.model.lines
            declineHelp: row.model.declineHelp
            rows: row.rows
            chat: row.chat
        }
    }
    Component {
        id: noticeView
        NoticeRow {
            text: row.model.text
            detail: row.model.detail
            rowID: row.model.rowID
            fixCommand: row.model.fixCommand
            fixTerminal: row.model.fixTerminal
            chat: row.chat
        }
    }
    Component {
        id: buildsView
        BuiltPackagesCard {
            packages: row.model.packages
            chat: row.chat
        }
    }
    Component {
        id: footerView
        FooterLine {
            text: row.model.text
            failed: row.model.failed
            detail: row.model.detail
            rowID: row.model.rowID
            fixCommand: row.model.fixCommand
            fixTerminal: row.model.fixTerminal
            chat: row.chat
        }
    }
}
