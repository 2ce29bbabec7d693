import QtQuick
import QtQuick.Window
import Korvanta.Look

// A symbol by name ("folder.fill"), `size` pixels square, tinted `color`.
Image {
    property string name
    property color color: Theme.glyph
    property real size: 14

    width: size
    height: size
    source: Symbols.source(name, color)
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    smooth: true
    asynchronous: false
    cache: true
}
