import QtQuick
import QtQuick.Window

// The application's icon, `side` points square, drawn at the screen's pixel density.
// Decoration only; shows nothing when the icon cannot be drawn.
Image {
    property real side: 34
    width: side
    height: side
    source: "qrc:/qt/qml/Korvanta/App/Korvanta.svg"
    sourceSize: Qt.size(Math.round(side * Screen.devicePixelRatio), Math.round(side * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
