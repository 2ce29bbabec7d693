import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A button of one glyph in a fixed frame, under the icon buttons and the glass segments: the
// label is `symbol` (a symbol name) or, without one, `text` in `textRole`, drawn in
// `foreground`. Each kind binds its own foreground and draws its own plate.
T.Button {
    id: control
    property real frameWidth: 24
    property real frameHeight: 24
    property bool active: false
    property string symbol
    property real symbolSize: 13
    property var textRole: TextRole.body
    property color foreground: Theme.glyph

    implicitWidth: frameWidth
    implicitHeight: frameHeight
    hoverEnabled: true
    padding: 0

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            visible: control.symbol.length > 0
            name: control.symbol
            size: control.symbolSize
            color: control.foreground
        }
        RoleText {
            anchors.centerIn: parent
            visible: control.symbol.length === 0
            role: control.textRole
            text: control.text
            color: control.foreground
        }
    }
}
