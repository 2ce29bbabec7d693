import QtQuick
import Qt5Compat.GraphicalEffects
import Korvanta.Look
import Korvanta.Detail

// One layer of a build large over the whole window: what lies behind (`behind`) blurred, under a
// 35 % black wash; the backdrop closes on a click. Over it a card with the layer on its
// transparency pattern, the previous and next buttons, the layer's name and its position
// ("2 of 5"). It comes in over 0.2 s (the card from 96 % scale
// unless motion is reduced) and leaves over 0.15 s. The keys reach it through the window's key
// handling, which gives it every unmodified key while it is open.
Item {
    id: lightbox
    required property QtObject model
    required property bool reduceMotion
    // The window's content under the viewer: the backdrop blurs it (none: the wash alone).
    property Item behind: null
    // Whether the backdrop blurs (the frame-rate benchmark turns it off to compare).
    property bool blurs: true

    LayerLightboxView {
        id: view
        project: lightbox.model
        width: lightbox.width
        height: lightbox.height
        scale: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    }
    readonly property alias controller: view

    readonly property var look: view.motion(view.open)
    // From nothing, also when the viewer is made already open: the first opening comes in too.
    property real presence: 0
    Component.onCompleted: presence = Qt.binding(() => view.open ? 1 : 0)
    Behavior on presence {
        NumberAnimation { duration: lightbox.look.duration; easing: lightbox.look.easing }
    }
    visible: presence > 0

    // The backdrop: a button that closes. What lies behind is drawn at half resolution into a
    // texture while the viewer shows, blurred over the window's own base (so that nothing sharp
    // shows through where the columns are see-through), and washed 35 % black.
    Item {
        id: backdrop
        objectName: "lightboxBackdrop"
        anchors.fill: parent
        opacity: lightbox.presence

        ShaderEffectSource {
            id: behindTexture
            anchors.fill: parent
            visible: false
            sourceItem: lightbox.visible && lightbox.blurs ? lightbox.behind : null
            textureSize: Qt.size(Math.max(1, Math.ceil(width / 2)), Math.max(1, Math.ceil(height / 2)))
            smooth: true
        }
        Backdrop {
            anchors.fill: parent
            visible: behindTexture.sourceItem !== null
        }
        FastBlur {
            objectName: "lightboxBlur"
            anchors.fill: parent
            visible: behindTexture.sourceItem !== null
            source: behindTexture
            radius: 32
            transparentBorder: false
        }
        Rectangle {
            objectName: "lightboxWash"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Close"
        Accessible.onPressAction: view.close()
        MouseArea {
            anchors.fill: parent
            enabled: view.open
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onClicked: view.close()
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    // The card takes its own clicks: a click on it does not close.
    MouseArea {
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        enabled: view.open && view.hasLayer
    }

    // The card: centred in the whole window, its layer `side` points square.
    Column {
        id: card
        objectName: "lightboxCard"
        anchors.centerIn: parent
        spacing: 14
        visible: view.hasLayer
        opacity: lightbox.presence
        scale: lightbox.reduceMotion ? 1 : 0.96 + 0.04 * lightbox.presence
        Accessible.role: Accessible.Dialog
        Accessible.name: "Layer " + view.name

        LayerTile {
            objectName: "lightboxTile"
            anchors.horizontalCenter: parent.horizontalCenter
            images: lightbox.model ? lightbox.model.images : null
            request: view.image
            side: view.side
            radius: 18
            base: Theme.canvasDeep
        }

        // The previous and next buttons around the layer's name and its position.
        Row {
            id: controls
            objectName: "lightboxControls"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            MiniButton {
                objectName: "previousLayer"
                anchors.verticalCenter: parent.verticalCenter
                square: true
                symbol: "chevron.left"
                glyphSize: 10
                help: "Previous layer"
                enabled: view.open && view.canPrevious
                opacity: enabled ? 1 : 0.45
                onClicked: view.step(-1)
            }
            RoleText {
                objectName: "lightboxName"
                anchors.verticalCenter: parent.verticalCenter
                role: TextRole.bodyMedium
                color: Theme.textPrimary
                text: view.name
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, Math.max(80, view.side - 120))
            }
            RoleText {
                objectName: "lightboxPosition"
                anchors.verticalCenter: parent.verticalCenter
                font: Theme.digitFont(TextRole.small)
                color: Theme.textTertiary
                text: view.position
            }
            MiniButton {
                objectName: "nextLayer"
                anchors.verticalCenter: parent.verticalCenter
                square: true
                symbol: "chevron.right"
                glyphSize: 10
                help: "Next layer"
                enabled: view.open && view.canNext
                opacity: enabled ? 1 : 0.45
                onClicked: view.step(1)
            }
        }
    }
}
