import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

// In place of the transcript while the chat's agent tool is missing or too old: the terminal
// symbol, a headline, what is needed, and "Show Requirements" and "Look Again".
Item {
    id: view
    // A ChatStates over the chat.
    required property QtObject model

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 56)
        spacing: 10

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "terminal"
            size: 28
            color: view.model.claude ? Theme.claude : Theme.textSecondary
        }
        RoleText {
            objectName: "missingHeadline"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.heading
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            text: view.model.missingHeadline
        }
        RoleText {
            objectName: "missingDetail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: TextRole.small
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            text: view.model.missingDetail
        }
        Item {
            width: parent.width
            height: buttons.height + 4
            Row {
                id: buttons
                y: 4
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                SecondaryButton {
                    objectName: "showRequirements"
                    primary: true
                    text: "Show Requirements"
                    onClicked: view.model.showRequirements()
                }
                SecondaryButton {
                    objectName: "lookAgain"
                    text: "Look Again"
                    onClicked: view.model.retry()
                }
            }
        }
    }
}
