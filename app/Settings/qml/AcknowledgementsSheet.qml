import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look
import Korvanta.Settings

// The sheet of third-party notices over the settings window, 520 by 460. The notices are read
// each time it opens. Return and Escape close it, as does "Done".
Popup {
    id: sheet
    property string notices: ""

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: 460
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: notices = source.notices()

    Acknowledgements { id: source }

    background: Rectangle {
        radius: 12
        color: Theme.elevated
        border.width: 1
        border.color: Theme.ring
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    contentItem: Item {
        focus: true
        Keys.onReturnPressed: sheet.close()
        Keys.onEnterPressed: sheet.close()

        Column {
            id: head
            width: parent.width
            spacing: 4
            RoleText {
                width: parent.width
                role: TextRole.title
                text: "Acknowledgements"
            }
            RoleText {
                width: parent.width
                role: TextRole.small
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: source.note
            }
        }
        Item {
            id: card
            y: head.height + 14
            width: parent.width
            height: parent.height - y - bar.height - 16
            SettingsCard {}
            ScrollView {
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                TextArea {
                    objectName: "noticesText"
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    padding: 12
                    font: Theme.font(TextRole.small)
                    color: Theme.textSecondary
                    selectedTextColor: Theme.textPrimary
                    selectionColor: Theme.at(Theme.blue, 0.45)
                    background: null
                    text: sheet.notices
                }
            }
        }
        Row {
            id: bar
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            SecondaryButton {
                objectName: "doneButton"
                text: "Done"
                primary: true
                buttonHeight: 28
                fontSize: 12
                onClicked: sheet.close()
            }
        }
    }
}
