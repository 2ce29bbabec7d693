import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// The application's icon as the walkthrough draws it, `size` square, over a soft shadow. The
// walkthrough's glow is centred on it.
Item {
    id: art
    property int size: 112
    width: size
    height: size
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    Accessible.ignored: true

    Image {
        id: icon
        anchors.fill: parent
        visible: false
        source: "qrc:/qt/qml/Korvanta/App/art/onboarding-app-icon.svg"
        sourceSize: Qt.size(Math.ceil(art.size * Screen.devicePixelRatio), Math.ceil(art.size * Screen.devicePixelRatio))
        smooth: true
    }
    DropShadow {
        anchors.fill: icon
        source: icon
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: 10
        radius: 14
        samples: 29
        color: Qt.rgba(0, 0, 0, 0.35)
    }
}
