import QtQuick
import Korvanta.Look

// Selectable text that cannot be edited; a copy goes to the clipboard as plain text through the
// chat. Plain text unless a view sets escaped rich text of its own making.
TextEdit {
    id: field
    property var chat: null

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font: Theme.font(TextRole.body)
    color: Theme.textButton
    selectionColor: Theme.at(Theme.blue, 0.45)
    selectedTextColor: Theme.textPrimary

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Copy) && field.chat) {
            field.chat.copyText(field.selectedText)
            event.accepted = true
        }
    }
    onActiveFocusChanged: if (!activeFocus) deselect()
}
