import QtQuick
import QtQuick.Templates as T
import Korvanta.Look

// The pill's ellipsis segment and the session menu of the chat the page shows: "New Session"
// and "Open in Terminal", which act on the chat the menu opened for. Disabled, with an empty
// menu, on a page without a chat.
T.Button {
    id: control
    required property QtObject pill
    property real side: 36
    readonly property alias menu: sessionMenu
    readonly property alias content: sessionContent

    implicitWidth: side
    implicitHeight: side
    padding: 0
    hoverEnabled: true
    enabled: pill.hasScope
    Accessible.name: "Session"

    // The items, built with the menu: none without a chat.
    function build() {
        sessionContent.clear()
        if (!pill.hasScope)
            return
        sessionContent.addSection(null, [
            { title: "New Session", enabled: pill.canStartNewSession, run: () => control.pill.newSession() },
            { title: "Open in Terminal", run: () => control.pill.openInTerminal() }
        ])
    }

    onClicked: {
        pill.menuOpening()
        build()
        sessionMenu.open()
    }
    // The menu is its chat's: when the page shows another chat, it goes.
    Connections {
        target: control.pill
        function onMenuChatLeft() { sessionMenu.close() }
    }

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: "ellipsis"
            size: 13
            color: !control.pill.hasScope ? Theme.textDisabled
                 : control.hovered ? Theme.textButton : Theme.glyph
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: height / 2
            color: Qt.rgba(1, 1, 1, control.hovered && control.pill.hasScope ? 0.06 : 0)
            Behavior on color { ColorAnimation { duration: Motion.duration(0.12); easing: Motion.easeOut() } }
        }
    }

    HelpTip {
        visible: control.hovered && !sessionMenu.visible
        text: "Session"
    }

    MenuContent { id: sessionContent }
    KitMenu {
        id: sessionMenu
        objectName: "sessionMenu"
        content: sessionContent
        minimumWidth: 160
        // Above the pill, right edges aligned.
        x: control.width - width
        y: -height - 6
    }
}
