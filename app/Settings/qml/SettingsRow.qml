import QtQuick
import Korvanta.Look

// One line of a settings card: a title with an optional detail that wraps, and a trailing view.
// A row below another shown row of its card carries the hairline between them; a row outside a
// card has none.
Item {
    id: row
    property string title
    property string detail
    // The trailing view.
    default property alias trailing: trailingSlot.data
    // A clickable row takes clicks anywhere on it and follows the pointer.
    property bool clickable: false
    readonly property bool hovered: rowHover.hovered
    signal clicked()
    // Shown rows above this one in its card.
    readonly property bool separated: {
        if (!parent || !parent.cardRows) {
            return false
        }
        const siblings = parent.children
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i] === row) {
                return false
            }
            if (siblings[i].visible && siblings[i].height > 0) {
                return true
            }
        }
        return false
    }

    // A clickable row is reached by Tab and pressed by Space or Return, like a button.
    activeFocusOnTab: clickable
    Keys.onSpacePressed: if (clickable) row.clicked()
    Keys.onReturnPressed: if (clickable) row.clicked()
    Keys.onEnterPressed: if (clickable) row.clicked()

    width: parent ? parent.width : implicitWidth
    implicitHeight: (separated ? 1 : 0) + Math.max(40, Math.max(texts.implicitHeight, trailingSlot.height) + 16)

    HoverHandler {
        id: rowHover
        enabled: row.clickable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: row.clickable
        onTapped: row.clicked()
    }
    Rectangle {
        objectName: "separator"
        visible: row.separated
        x: 12
        width: row.width - 24
        height: 1
        color: Theme.hairline
    }
    Item {
        y: row.separated ? 1 : 0
        width: row.width
        height: row.height - y
        Column {
            id: texts
            x: 12
            width: Math.max(0, parent.width - 24 - 12 - trailingSlot.width)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            RoleText {
                width: parent.width
                role: TextRole.body
                text: row.title
            }
            RoleText {
                objectName: "detail"
                visible: row.detail !== ""
                width: parent.width
                role: TextRole.small
                color: Theme.textTertiary
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                text: row.detail
            }
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
