import QtQuick
import QtQuick.Layouts
import Korvanta.Look
import Korvanta.Banners

// A shell command to copy and run in a terminal: one line of monospaced text cut in the middle
// when it is long (selectable; its tooltip holds the whole command) and a "Copy" button that
// puts the whole command on the clipboard and reads "Copied" for a moment. Never runs anything.
Rectangle {
    id: field
    property string command
    readonly property alias copied: copy.copied

    implicitHeight: 30
    implicitWidth: 240

    // "Copy" takes the focus.
    function takeFocus() { button.forceActiveFocus(Qt.OtherFocusReason) }
    radius: 8
    color: Theme.field
    border.width: 1
    border.color: Theme.ring

    CommandFieldModel {
        id: copy
        command: field.command
    }

    TextMetrics {
        id: metrics
        font: shown.font
        text: copy.shownCommand
        elide: Text.ElideMiddle
        elideWidth: Math.max(0, shown.width)
    }

    HoverHandler { id: hover }
    HelpTip {
        text: copy.shownCommand
        visible: hover.hovered && !button.hovered && copy.shownCommand.length > 0
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        spacing: 8

        TextInput {
            id: shown
            objectName: "commandText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            // The flexible space of at least 4, with the row's spacing on both sides of it.
            Layout.rightMargin: 4 + 8
            readOnly: true
            selectByMouse: true
            clip: true
            text: metrics.elidedText
            font: Theme.monoFont(11.5, Font.Normal)
            color: Theme.textButton
            selectionColor: Theme.at(Theme.blue, 0.55)
            selectedTextColor: Theme.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: copy.shownCommand
        }
        SecondaryButton {
            id: button
            objectName: "copyButton"
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: implicitWidth
            buttonHeight: 22
            fontSize: 11
            text: copy.copied ? "Copied" : "Copy"
            Accessible.name: copy.copied ? "Copied" : "Copy command"
            onClicked: copy.copy()
        }
    }
}
