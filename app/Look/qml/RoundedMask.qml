import QtQuick

// A layer effect that cuts its item to a rounded rectangle of `radius` filling it, the edge
// anti-aliased like a rounded Rectangle's. The shader is compiled with the application.
ShaderEffect {
    property real radius: 0
    readonly property real pixelScale: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property size pixelSize: Qt.size(width * pixelScale, height * pixelScale)
    readonly property real pixelRadius: radius * pixelScale
    fragmentShader: "qrc:/qt/qml/Korvanta/Look/shaders/RoundedMask.frag.qsb"
}
