import QtQuick

// The small colour square that marks a project: 14 pixels, corner radius 4, centred in a
// 16-pixel-wide frame.
Item {
    property color color: "gray"

    implicitWidth: 16
    implicitHeight: 14
    Rectangle {
        anchors.centerIn: parent
        width: 14
        height: 14
        radius: 4
        color: parent.color
    }
}
