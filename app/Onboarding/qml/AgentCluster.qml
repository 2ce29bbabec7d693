import QtQuick
import QtQuick.Window
import Korvanta.Look

// Three overlapping discs: Claude Code in front, then Codex, then Icon Composer behind, each
// popping in a moment after the one before.
Item {
    id: cluster
    property QtObject page: null
    width: 124
    height: 52
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.ignored: true

    Repeater {
        model: 3
        Item {
            id: disc
            required property int index
            objectName: "agentDisc" + index
            x: 36 * index
            z: 3 - index
            width: 52
            height: 52
            Entrance { page: cluster.page; style: "pop"; order: 0; item: disc.index }

            // The darker ring that parts it from the disc it overlaps.
            Rectangle {
                x: -3
                y: -3
                width: 58
                height: 58
                radius: 29
                color: Qt.rgba(46 / 255, 46 / 255, 47 / 255, 1)
            }
            Rectangle {
                anchors.fill: parent
                radius: 26
                color: Qt.rgba(56 / 255, 56 / 255, 57 / 255, 1)
                border.width: 1
                border.color: Theme.ring
            }
            Image {
                anchors.centerIn: parent
                visible: disc.index < 2
                width: 22
                height: 22
                source: disc.index === 0 ? "qrc:/qt/qml/Korvanta/App/art/Claude.svg"
                                         : "qrc:/qt/qml/Korvanta/App/art/Codex.svg"
                sourceSize: Qt.size(Math.ceil(22 * Screen.devicePixelRatio), Math.ceil(22 * Screen.devicePixelRatio))
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            Symbol {
                anchors.centerIn: parent
                visible: disc.index === 2
                name: "square.3.layers.3d"
                size: 17
                color: Theme.glyph
            }
        }
    }
}
