import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvanta.Look

// The options button at the start of the composer's button row: "model · style · mode ⌄" in a
// secondary capsule. A click opens the options popover over it, held at the width the button had
// then, so picks inside it do not move it; hovering warms what the popover shows. The chat
// turning busy closes it.
Item {
    id: options
    // The ComposerBlock and its chat.
    required property QtObject block
    required property QtObject session
    // The application model (its image-model choice and settings window), when there is one.
    property QtObject app: null
    readonly property alias popover: popover
    readonly property alias button: button

    implicitWidth: button.implicitWidth
    implicitHeight: 24
    width: implicitWidth
    height: implicitHeight

    function warm() { options.block.prefetch(options.app ? options.app.images : null) }

    // What the popover hangs from: the button's width when it opened.
    Item {
        id: anchorItem
        property real heldWidth: 0
        width: popover.visible ? heldWidth : button.width
        height: button.height

        ComposerPopover {
            id: popover
            objectName: "composerPopover"
            session: options.session
            images: options.app ? options.app.images : null
            onOpenSettings: provider => {
                if (options.app) {
                    options.app.pendingKey = provider
                    options.app.showSettings("imageModel")
                }
            }
        }
    }

    T.Button {
        id: button
        objectName: "optionsButton"
        enabled: options.block.optionsEnabled
        hoverEnabled: true
        padding: 0
        implicitWidth: label.implicitWidth + 2 * Styles.capsulePadding(24, undefined)
        implicitHeight: 24
        opacity: enabled ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: "Agent, model, style, permissions and image model"
        Accessible.description: options.block.optionsValue
        onHoveredChanged: if (hovered) options.warm()
        onClicked: {
            if (!popover.visible) {
                options.warm()
                anchorItem.heldWidth = button.width
                popover.open()
            } else {
                popover.close()
            }
        }

        contentItem: Item {
            Row {
                id: label
                anchors.centerIn: parent
                spacing: 5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: options.block.modelText
                    textFormat: Text.PlainText
                    font: Theme.fontOf(11.5, Font.Medium, -0.2)
                    color: Styles.capsuleLabel(false, false)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u00b7"
                    textFormat: Text.PlainText
                    font: Theme.fontOf(11.5, Font.Medium, -0.2)
                    color: Theme.textQuaternary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 96)
                    text: options.block.styleText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: Theme.fontOf(11.5, Font.Medium, -0.2)
                    color: Styles.capsuleLabel(false, false)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u00b7"
                    textFormat: Text.PlainText
                    font: Theme.fontOf(11.5, Font.Medium, -0.2)
                    color: Theme.textQuaternary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: options.block.modeText
                    textFormat: Text.PlainText
                    font: Theme.fontOf(11.5, Font.Medium, -0.2)
                    color: Styles.capsuleLabel(false, false)
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.down"
                    size: 8
                    color: Styles.capsuleLabel(false, false)
                }
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Styles.capsuleFill(false, false, button.pressed, button.hovered)
        }
        HelpTip {
            visible: button.hovered && !popover.visible
            text: "Agent, model, style, permissions and image model"
        }
    }

    Connections {
        target: options.session
        function onBusyChanged() { if (options.session.busy) popover.close() }
    }
    // The user's styles are listed again when the button shows, once the window has drawn its
    // first frame (nothing starts while the window is being loaded).
    property bool listed: false
    Connections {
        target: options.Window.window
        enabled: !options.listed
        function onFrameSwapped() {
            options.listed = true
            options.block.prefetch(null)
        }
    }
}
