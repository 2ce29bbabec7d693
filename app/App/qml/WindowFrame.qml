import QtQuick
import QtQuick.Window

// Moving a frameless window by its top band and resizing it by its edges, through the window
// system (so snapping and constraints still apply).
Item {
    id: frame
    required property Window window
    property real bandHeight: 52
    property bool resizable: true
    readonly property real grip: 5

    anchors.fill: parent

    // The top band moves the window; a double click zooms it.
    Item {
        objectName: "windowBand"
        width: parent.width
        height: frame.bandHeight
        DragHandler {
            target: null
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            onActiveChanged: if (active) frame.window.startSystemMove()
        }
        TapHandler {
            onDoubleTapped: frame.window.visibility === Window.Maximized ? frame.window.showNormal()
                                                                         : frame.window.showMaximized()
        }
    }

    component Grip: MouseArea {
        property int edges
        enabled: frame.resizable && frame.window.visibility === Window.Windowed
        onPressed: frame.window.startSystemResize(edges)
    }
    Grip { edges: Qt.LeftEdge; x: 0; y: frame.grip; width: frame.grip; height: parent.height - 2 * frame.grip; cursorShape: Qt.SizeHorCursor }
    Grip { edges: Qt.RightEdge; x: parent.width - frame.grip; y: frame.grip; width: frame.grip; height: parent.height - 2 * frame.grip; cursorShape: Qt.SizeHorCursor }
    Grip { edges: Qt.TopEdge; x: frame.grip; y: 0; width: parent.width - 2 * frame.grip; height: frame.grip; cursorShape: Qt.SizeVerCursor }
    Grip { edges: Qt.BottomEdge; x: frame.grip; y: parent.height - frame.grip; width: parent.width - 2 * frame.grip; height: frame.grip; cursorShape: Qt.SizeVerCursor }
    Grip { edges: Qt.TopEdge | Qt.LeftEdge; width: frame.grip; height: frame.grip; cursorShape: Qt.SizeFDiagCursor }
    Grip { edges: Qt.TopEdge | Qt.RightEdge; x: parent.width - frame.grip; width: frame.grip; height: frame.grip; cursorShape: Qt.SizeBDiagCursor }
    Grip { edges: Qt.BottomEdge | Qt.LeftEdge; y: parent.height - frame.grip; width: frame.grip; height: frame.grip; cursorShape: Qt.SizeBDiagCursor }
    Grip { edges: Qt.BottomEdge | Qt.RightEdge; x: parent.width - frame.grip; y: parent.height - frame.grip; width: frame.grip; height: frame.grip; cursorShape: Qt.SizeFDiagCursor }
}
