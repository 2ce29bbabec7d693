import QtQuick
import Korvanta.Look

// A loaded project's layout: the sidebar column (224 wide), the content column and the chat
// column (340 wide) side by side, the sidebar toggle floating at the top-leading corner. The
// sidebar and the chat column slide with the springs of the model's toggles.
Item {
    id: shell
    required property QtObject model
    required property QtObject screen
    required property QtObject commands

    readonly property real sidebarWidth: 224
    readonly property real chatWidth: 340

    // 1 while the column is shown, 0 while it is hidden; a toggle springs between them.
    property real sidebarShown: model && !model.sidebarHidden ? 1 : 0
    property real chatShown: model && model.chatPaneOpen ? 1 : 0
    Behavior on sidebarShown {
        NumberAnimation { duration: Motion.springDuration(0.25, 0.85); easing: Motion.spring(0.25, 0.85) }
    }
    Behavior on chatShown {
        NumberAnimation { duration: Motion.springDuration(0.28, 0.85); easing: Motion.spring(0.28, 0.85) }
    }

    // What the window shows under the layer viewer, which blurs it.
    Item {
        id: columns
        objectName: "shellColumns"
        anchors.fill: parent

        // The sidebar column: the sidebar goes in here.
        Item {
            id: sidebarColumn
            objectName: "sidebarColumn"
            x: -shell.sidebarWidth * (1 - shell.sidebarShown)
            width: shell.sidebarWidth
            height: parent.height
            visible: shell.sidebarShown > 0
            clip: true
            Loader {
                anchors.fill: parent
                // Out of the window while hidden: its per-view state goes with it.
                active: shell.sidebarShown > 0 || !shell.model.sidebarHidden
                sourceComponent: SidebarColumn { model: shell.model; screen: shell.screen; commands: shell.commands }
            }
        }

        ContentColumn {
            id: contentColumn
            objectName: "contentColumn"
            x: shell.sidebarWidth * shell.sidebarShown
            width: parent.width - x - shell.chatWidth * shell.chatShown
            height: parent.height
            model: shell.model
            screen: shell.screen
            commands: shell.commands
        }

        // The chat column: the chat pane container goes in here.
        Item {
            id: chatColumn
            objectName: "chatColumn"
            x: parent.width - shell.chatWidth * shell.chatShown
            width: shell.chatWidth
            height: parent.height
            visible: shell.chatShown > 0
            clip: true
            Loader {
                anchors.fill: parent
                active: shell.chatShown > 0 || shell.model.chatPaneOpen
                // Made over the first frames, not before the window shows.
                asynchronous: true
                sourceComponent: ChatPane { model: shell.model; screen: shell.screen; commands: shell.commands }
            }
        }

        SidebarToggle {
            objectName: "sidebarToggle"
            model: shell.model
            screen: shell.screen
        }
    }

    // The full-window layer viewer, over all three columns; there while open and while it leaves.
    // Made the first time it opens and kept from then on; loaded by address, so that its file and
    // the effects module it blurs with load then, not with the window.
    Item {
        objectName: "lightboxLayer"
        anchors.fill: parent
        visible: shell.screen.lightboxOpen || (lightbox.item !== null && lightbox.item.visible)
        Loader {
            id: lightbox
            anchors.fill: parent
            property bool needed: false
            active: needed || shell.screen.lightboxOpen
            onLoaded: needed = true
            Component.onCompleted: setSource("LayerLightbox.qml", {
                objectName: "layerLightbox",
                model: shell.model,
                reduceMotion: Motion.reduced,
                behind: columns
            })
        }
        Binding {
            target: lightbox.item
            when: lightbox.item !== null
            property: "reduceMotion"
            value: Motion.reduced
        }
    }
}
