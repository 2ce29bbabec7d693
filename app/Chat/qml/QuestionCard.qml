import QtQuick
import Korvanta.Look

// The agent's questions: while open, a form with a section per question and "Decline"; once
// answered, declined or withdrawn, its summary lines. The form's state lives in the row model.
Item {
    id: card
    required property string rowID
    required property string requestID
    required property string title
    required property bool answered
    required property var sections
    required property var form
    required property var lines
    required property string declineHelp
    property var rows: null
    property var chat: null

    implicitHeight: card.answered ? summary.implicitHeight : frame.implicitHeight

    AnsweredLines {
        id: summary
        visible: card.answered
        width: card.width
        lines: card.lines
    }

    Rectangle {
        id: frame
        visible: !card.answered
        width: card.width
        implicitHeight: column.implicitHeight + 28
        radius: 14
        color: Theme.fill
        border.width: 1
        border.color: Theme.ring

        Column {
            id: column
            x: 14
            y: 14
            width: frame.width - 28

            Row {
                spacing: 7
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "questionmark.bubble.fill"
                    size: 11
                    color: Theme.amber
                    Accessible.ignored: true
                }
                RoleText {
                    role: TextRole.heading
                    color: Theme.textPrimary
                    text: card.title
                }
            }
            Repeater {
                model: card.sections
                delegate: QuestionSection {
                    required property var modelData
                    required property int index
                    width: column.width
                    topPadding: index === 0 ? 12 : 18
                    section: modelData
                    question: index
                    form: card.form
                    rowID: card.rowID
                    rows: card.rows
                }
            }
            Item {
                width: parent.width
                height: 40
                SecondaryButton {
                    id: decline
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    text: "Decline"
                    Accessible.name: text
                    Accessible.description: card.declineHelp
                    onClicked: if (card.chat) card.chat.declineQuestion(card.requestID)
                    HelpTip {
                        visible: decline.hovered
                        text: card.declineHelp
                    }
                }
            }
        }
    }
}
