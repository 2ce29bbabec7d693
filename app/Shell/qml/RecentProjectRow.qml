import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// One recent project folder in the project popover: its swatch and name, the whole path as its
// help text, and, while the pointer is over it, a button taking it off the list. `path` names the
// folder for the application model (bytes that are not UTF-8 kept); `shownPath` is for reading.
Item {
    id: recent
    required property string path
    required property string shownPath
    required property string name
    required property color swatch
    property QtObject app
    signal dismissed()
    // The pointer is over the row or its remove button.
    readonly property bool hovering: row.hovered || removeButton.hovered
    // The row that chooses the folder (the keyboard's stop).
    readonly property alias choice: row

    implicitWidth: 236
    implicitHeight: 36
    objectName: "recent:" + path

    PopoverChoiceRow {
        id: row
        objectName: "recentChoice"
        anchors.fill: parent
        text: recent.name
        glyph: Component { ProjectSwatch { color: recent.swatch } }
        onClicked: {
            recent.dismissed()
            const path = recent.path
            const app = recent.app
            Qt.callLater(() => { if (app) app.open(path) })
        }
        HelpTip {
            visible: row.hovered && !removeButton.hovered
            text: recent.shownPath
        }
    }

    T.Button {
        id: removeButton
        objectName: "removeRecent"
        visible: recent.hovering
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        padding: 0
        hoverEnabled: true
        Accessible.name: "Remove " + recent.name + " from list"
        onClicked: if (recent.app) recent.app.removeRecent(recent.path)
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                size: 10
                color: Theme.textSecondary
            }
        }
        background: Item {}
        HelpTip {
            visible: removeButton.hovered
            text: "Remove from list"
        }
    }
}
