import QtQuick
import QtQuick.Window
import Korvanta.Look
import Korvanta.Images

// The square picture of a chat: a set's glyph in its colour on a quiet rounded tile, or the
// icon's thumbnail at the pixel size the square needs, with the grid's size as its placeholder.
Item {
    id: thumb
    property QtObject list
    property int row: -1
    property bool iconChat: false
    property color setColor
    property real side: 36

    width: side
    height: side

    Rectangle {
        visible: !thumb.iconChat
        anchors.fill: parent
        radius: thumb.side * 0.2237
        color: Theme.fill
        SetGlyph {
            anchors.centerIn: parent
            size: thumb.side * 0.42
            color: thumb.setColor
        }
    }
    PipelineImage {
        visible: thumb.iconChat
        anchors.fill: parent
        pipeline: thumb.list ? thumb.list.images() : null
        request: thumb.list && thumb.iconChat ? thumb.list.thumb(thumb.row, thumb.side, Screen.devicePixelRatio) : undefined
        placeholder: thumb.list && thumb.iconChat ? thumb.list.placeholder(thumb.row) : undefined
        keepsLast: false
    }
}
