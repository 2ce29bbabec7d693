import QtQuick
import QtQuick.Window
import Korvanta.Look

// The window's own close, minimise and zoom buttons: left edges at 19, 42 and 65, centres 26
// below the top. Hidden in full screen.
Item {
    id: buttons
    required property Window window
    property bool canZoom: true
    readonly property real leading: 19
    readonly property real step: 23
    readonly property real centerY: 26
    readonly property real side: 14

    visible: window.visibility !== Window.FullScreen
    width: leading + 2 * step + side
    height: centerY + side / 2

    HoverHandler { id: hover }

    component WindowButton: Rectangle {
        id: button
        property int index
        property string symbol
        property color hoverColor: Qt.rgba(1, 1, 1, 0.35)
        signal activated()

        x: buttons.leading + buttons.step * index
        y: buttons.centerY - height / 2
        width: buttons.side
        height: buttons.side
        radius: width / 2
        color: !enabled ? Qt.rgba(1, 1, 1, 0.08)
             : area.pressed ? Qt.rgba(1, 1, 1, 0.45)
             : area.containsMouse ? hoverColor : Qt.rgba(1, 1, 1, 0.18)
        border.width: 1
        border.color: Theme.ring

        Symbol {
            anchors.centerIn: parent
            visible: hover.hovered && button.enabled
            name: button.symbol
            size: 9
            color: Theme.ink
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.activated()
        }
    }

    WindowButton {
        objectName: "close"
        index: 0
        symbol: "xmark"
        hoverColor: Theme.danger
        Accessible.name: "Close"
        onActivated: buttons.window.close()
    }
    WindowButton {
        objectName: "minimise"
        index: 1
        symbol: "minus"
        Accessible.name: "Minimise"
        onActivated: buttons.window.showMinimized()
    }
    WindowButton {
        objectName: "zoom"
        index: 2
        symbol: "plus"
        enabled: buttons.canZoom
        Accessible.name: "Zoom"
        onActivated: buttons.window.visibility === Window.Maximized ? buttons.window.showNormal()
                                                                     : buttons.window.showMaximized()
    }
}
