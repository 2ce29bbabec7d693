import QtQuick
import Korvanta.Look

// A titled card of rows. Rows draw the hairline between them themselves (see SettingsRow), so
// a row left out by its condition leaves out its separator too.
Column {
    id: section
    property string title
    property string footer
    property color footerColor: Theme.textTertiary
    // The rows.
    default property alias content: rows.data

    width: parent ? parent.width : implicitWidth
    spacing: 8

    RoleText {
        visible: section.title !== ""
        width: parent.width
        leftPadding: 4
        topPadding: 10
        role: TextRole.heading
        text: section.title
        Accessible.role: Accessible.Heading
    }
    Item {
        width: parent.width
        height: rows.height
        SettingsCard {}
        Column {
            id: rows
            // Its rows separate themselves from the shown rows above them.
            readonly property bool cardRows: true
            width: parent.width
        }
    }
    RoleText {
        visible: section.footer !== ""
        width: parent.width
        leftPadding: 4
        rightPadding: 4
        role: TextRole.small
        color: section.footerColor
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        text: section.footer
    }
}
