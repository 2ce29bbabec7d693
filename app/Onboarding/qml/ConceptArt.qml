import QtQuick
import QtQuick.Window

// One concept tile of the walkthrough's artwork, `size` square.
Image {
    property string name
    property int size: 52
    width: size
    height: size
    source: "qrc:/qt/qml/Korvanta/App/art/onboarding-" + name + ".svg"
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    smooth: true
    Accessible.ignored: true
}
