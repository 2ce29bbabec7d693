import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A pop-up button of the settings: a capsule with a SettingsMenuLabel that shows `menu` 13
// below itself, left edges aligned. `aboutToShow` runs first, so the menu can be filled anew.
// Opened from the keyboard (Space, Return, Down), the menu's first entry that can be chosen is
// current, as the keyboard's cursor.
T.Button {
    id: control
    property string label
    property T.Menu menu: null
    signal aboutToShow()
    // The press under way came from the keyboard.
    property bool byKey: false

    implicitWidth: menuLabel.implicitWidth + 24
    implicitHeight: 26
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.ButtonMenu

    MenuAnchor { id: anchor; item: control }

    contentItem: Item {
        SettingsMenuLabel {
            id: menuLabel
            anchors.centerIn: parent
            text: control.label
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Styles.capsuleFill(false, false, control.pressed, control.hovered)
    }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Down && event.modifiers === Qt.NoModifier) {
            control.byKey = true
            control.clicked()
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            control.byKey = true
        event.accepted = false
    }
    onClicked: {
        const byKey = control.byKey
        control.byKey = false
        control.aboutToShow()
        if (!control.menu || !anchor.pop(control.menu, 8) || !byKey)
            return
        for (let i = 0; i < control.menu.count; ++i) {
            const entry = control.menu.itemAt(i)
            if (entry && entry.enabled) {
                control.menu.currentIndex = i
                break
            }
        }
    }
}
