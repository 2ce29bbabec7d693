import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// One sidebar row: a library page or a set. Glyph (a symbol, else the set's swatch glyph),
// title cut at the tail with the working dot after it, and the count when there is one.
T.Button {
    id: row
    property bool selected: false
    // A symbol name for a library page; empty for a set, which shows `folder` instead.
    property string symbol
    property color folder: "transparent"
    property string title
    property int count: 0
    property bool busy: false

    hoverEnabled: true
    implicitHeight: 32
    implicitWidth: 208
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    Accessible.name: title
    Accessible.selected: selected

    contentItem: Item {
        Item {
            id: glyph
            width: 16
            height: parent.height
            Symbol {
                anchors.centerIn: parent
                visible: row.symbol.length > 0
                name: row.symbol
                size: 12
                color: row.selected ? Theme.textPrimary : Theme.glyphSidebar
            }
            SetGlyph {
                anchors.centerIn: parent
                visible: row.symbol.length === 0
                size: 13
                color: row.folder
            }
        }
        RoleText {
            id: titleText
            objectName: "rowTitle"
            anchors.left: glyph.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            // The title takes what the dot, the spacer (at least 4) and the count leave.
            width: Math.min(implicitWidth,
                            (countText.visible ? countText.x - 4 : parent.width - 4) - x
                            - (row.busy ? 6 + 7 : 0))
            role: TextRole.label
            color: row.selected ? Theme.textPrimary : Theme.textSecondary
            text: row.title
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        RunningDot {
            objectName: "rowDot"
            visible: row.busy
            size: 7
            x: titleText.x + titleText.width + 6
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: countText
            objectName: "rowCount"
            visible: row.count >= 1
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.count
            textFormat: Text.PlainText
            font: Theme.digitFont(TextRole.count)
            color: Theme.textQuaternary
        }
    }
    background: Rectangle {
        radius: 10
        color: row.selected ? Theme.fill : row.hovered ? Qt.rgba(1, 1, 1, 0.035) : "transparent"
    }
}
