import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// A tool call waiting for the user: the tool, the whole request in a scrolling box (control and
// direction characters made visible), the agent's reason, and Allow / Always allow / Deny.
// Once answered, one line with the outcome.
Item {
    id: card
    required property string requestID
    required property string title
    required property string requestText
    required property string description
    required property bool answered
    required property var lines
    property var chat: null

    // The request box shows up to this height, then scrolls.
    readonly property real boxLimit: 220

    implicitHeight: card.answered ? answeredLines.implicitHeight : frame.implicitHeight

    AnsweredLines {
        id: answeredLines
        visible: card.answered
        width: card.width
        lines: card.lines
        textElide: Text.ElideMiddle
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
                width: parent.width
                spacing: 7
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "hand.raised.fill"
                    size: 11
                    color: Theme.amber
                    Accessible.ignored: true
                }
                RoleText {
                    width: parent.width - 18
                    role: TextRole.heading
                    color: Theme.textPrimary
                    text: card.title
                    elide: Text.ElideMiddle
                }
            }
            Item {
                visible: card.requestText.length > 0
                width: parent.width
                height: 8
            }
            Rectangle {
                visible: card.requestText.length > 0
                width: parent.width
                height: Math.min(requestBody.implicitHeight + 12, card.boxLimit)
                radius: 8
                color: Theme.field

                Flickable {
                    id: requestBox
                    objectName: "requestBox"
                    anchors.fill: parent
                    anchors.margins: 6
                    clip: true
                    contentWidth: width
                    contentHeight: requestBody.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: requestBox.contentHeight > requestBox.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    ReadOnlyText {
                        id: requestBody
                        width: requestBox.width - 10
                        chat: card.chat
                        font: Theme.monoFont(11.5, Font.Normal)
                        color: Theme.textPrimary
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        text: card.requestText
                        Accessible.name: "Request"
                    }
                }
            }
            Item {
                visible: card.description.length > 0
                width: parent.width
                height: 6
            }
            RoleText {
                visible: card.description.length > 0
                width: parent.width
                role: TextRole.small
                color: Theme.textTertiary
                text: card.description
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Item {
                width: parent.width
                height: 12
            }
            Item {
                width: parent.width
                height: 28
                Row {
                    spacing: 8
                    SecondaryButton {
                        text: "Allow"
                        primary: true
                        Accessible.name: text
                        onClicked: if (card.chat) card.chat.answerPermission(card.requestID, 0)
                    }
                    SecondaryButton {
                        id: always
                        objectName: "alwaysAllowButton"
                        text: "Always allow"
                        Accessible.name: text
                        Accessible.description: "Allows calls like this one for the rest of this session"
                        onClicked: if (card.chat) card.chat.answerPermission(card.requestID, 1)
                        HelpTip {
                            visible: always.hovered
                            text: "Allows calls like this one for the rest of this session"
                        }
                    }
                }
                SecondaryButton {
                    anchors.right: parent.right
                    text: "Deny"
                    Accessible.name: text
                    onClicked: if (card.chat) card.chat.answerPermission(card.requestID, 2)
                }
            }
        }
    }
}
