import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// The ring round the control the keyboard reached: 2 px of the accent blue, 1 px outside the
// control's edge, following its corners. One per window, drawn above everything in it (dialogs
// and menus too); it shows from a Tab or Shift+Tab until the next click. The window's panels
// keep the keyboard's focus with it (PanelFocus).
Rectangle {
    id: ring
    required property var window
    readonly property alias follower: follower
    readonly property alias panels: panels

    FocusFollower {
        id: follower
        window: ring.window
    }
    PanelFocus {
        id: panels
        window: ring.window
        overlay: ring.parent
    }

    objectName: "focusRing"
    parent: T.Overlay.overlay
    z: 1000000
    visible: follower.shown
    x: follower.frame.x
    y: follower.frame.y
    width: follower.frame.width
    height: follower.frame.height
    radius: follower.radius
    color: "transparent"
    border.width: 2
    border.color: Theme.blue
    antialiasing: true
    Accessible.ignored: true
}
