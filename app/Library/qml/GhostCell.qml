import QtQuick
import Korvanta.Look

// The placeholder of a render still running: an empty rounded square with the working dot, the
// job's title under it when captions show, and the cell's share of the grid lines.
Item {
    id: cell
    required property string title
    required property QtObject page

    width: page.cellWidth
    height: page.cellWidth
    objectName: "ghostCell"

    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", rendering"

    Item {
        id: frame
        x: cell.page.thumbInset
        y: cell.page.thumbInset
        width: cell.width - 2 * cell.page.thumbInset
        height: cell.page.ghostFrame
        Rectangle {
            objectName: "ring"
            anchors.centerIn: parent
            width: cell.page.ghostRing
            height: cell.page.ghostRing
            radius: cell.page.ghostCorner
            color: "transparent"
            border.width: 1
            border.color: Theme.ring
        }
        RunningDot {
            anchors.centerIn: parent
            size: 9
        }
    }

    RoleText {
        visible: cell.page.names
        x: cell.page.thumbInset
        y: frame.y + frame.height + 8.5
        width: frame.width
        height: 15
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        role: TextRole.caption
        color: Theme.textQuaternary
        maximumLineCount: 1
        text: cell.title
    }

    Hairline { edge: Qt.RightEdge }
    Hairline { edge: Qt.BottomEdge }
}
