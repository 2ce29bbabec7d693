import QtQuick
import Korvanta.Look

// Text in one of the text roles. Shown as plain text: what it shows may come from outside.
Text {
    property var role: TextRole.body
    font: Theme.font(role)
    color: Theme.textPrimary
    textFormat: Text.PlainText
    elide: Text.ElideRight
}
