import QtQuick
import Korvanta.Look

// A glyph button with a hover plate (the icon button style). The label is `symbol` (a symbol
// name) or, without one, `text`.
GlyphButton {
    id: control
    property bool dimmed: false

    foreground: Styles.iconForeground(active, dimmed, enabled, hovered)

    background: Rectangle {
        radius: Styles.iconRadius(control.frameHeight)
        color: Qt.rgba(1, 1, 1, Styles.iconPlate(control.active, control.enabled, control.pressed, control.hovered))
    }
}
