import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// A pop-up button of the settings: a capsule with a SettingsMenuLabel that shows `menu` 13
// below itself, left edges aligned. `aboutToShow` runs first, so the menu can be filled anew.
T.Button {
    id: control
    property string label
    property T.Menu menu: null
    signal aboutToShow()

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
    onClicked: {
        control.aboutToShow()
        if (control.menu)
            anchor.pop(control.menu, 8)
    }
}
