import QtQuick
import Korvanta.Look

// The inside of one menu entry: the check column, then the title with an optional second line
// below it; the check sits on the title line.
Row {
    id: entryRow
    property bool showsCheck: true
    property bool checkMark: false
    property bool header: false
    property string title
    property string subtitle
    property color titleColor: Theme.textPrimary

    spacing: 6
    Item {
        width: 12
        height: titleText.height
        visible: entryRow.showsCheck
        Symbol {
            anchors.centerIn: parent
            visible: entryRow.checkMark
            name: "checkmark"
            size: 10
            color: Theme.textPrimary
        }
    }
    Column {
        RoleText {
            id: titleText
            role: entryRow.header ? TextRole.section : TextRole.body
            color: entryRow.titleColor
            text: entryRow.title
        }
        RoleText {
            visible: entryRow.subtitle.length > 0
            role: TextRole.small
            color: Theme.textSecondary
            text: entryRow.subtitle
        }
    }
}
